// The history of a companion: every operation on its page is an entry, kept in a folder of the
// user's local application-data folder, that holds what the operation replaced or deleted (its
// "before" side) and, once it was undone, what the operation had made (its "after" side). Undo
// puts the before side back, Redo the after side; nothing the user had is ever lost on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "paths.h"
#include "platform.h"

namespace tdv {

inline constexpr std::string_view kSnapshotManifestName = "snapshot.txt";
// Per companion: the newest operations whose entries hold files. Entries kept for good, and
// those of operations that changed no file, take no place.
inline constexpr std::size_t kSnapshotsKept = 10;
// Entries that hold no file cost nothing but a manifest; this many are kept beyond the others.
inline constexpr std::size_t kEmptyEntriesKept = 50;

struct SnapshotFile {
  std::string name;
  bool present = false;  // the file existed when the side was taken
  std::uint64_t size = 0;

  bool operator==(const SnapshotFile&) const = default;
};

// What stood in the operation's place at one moment.
struct SnapshotSide {
  // The subfolder of the entry's folder that holds this side's files; empty: the folder itself.
  std::string in;
  bool captionKnown = false;
  std::string caption;  // the page's current-profile caption then
  // A profile's entry only: whether its folder existed, and its place in the page's list then
  // (-1: not in the list).
  bool folderThere = true;
  bool listKnown = false;
  int listed = -1;
  // Only the files the operation touched; a side that lists none changes no file when put back.
  std::vector<SnapshotFile> files;
};

enum class EntryState {
  Done,    // the operation stands; Undo puts its before side back
  Undone,  // undone; Redo puts its after side back
  Ended,   // undone, and a newer operation ended its redo: only Earlier Configurations reaches it
};

struct Snapshot {
  std::string id;            // the folder's name: the number of the taking, eight digits or more
  std::string folder;        // full path of the entry folder
  std::int64_t takenMs = 0;  // milliseconds since 1970-01-01 UTC
  std::string label;         // the operation: "Load of 'Work'", "Reset", "Delete of 'Work'"
  std::string profile;       // empty for the companion's live files, else the profile whose copies
  // The before side, as entries have always kept it.
  std::string caption;
  std::vector<SnapshotFile> files;
  std::string beforeIn;
  bool captionKnown = false;
  bool folderThere = true;
  bool listKnown = false;
  int listed = -1;

  EntryState state = EntryState::Done;
  bool kept = false;       // kept for good: never ages out
  bool unchanged = false;  // the operation changed no file
  std::optional<SnapshotSide> after;

  bool OfLiveFiles() const { return profile.empty(); }
  SnapshotSide Before() const;
  void SetBefore(const SnapshotSide& side);
  // Some side keeps a file's bytes: such an entry takes one of the kSnapshotsKept places.
  bool HoldsFiles() const;
};

// The folder that holds a companion's entries; empty when the local folder is unknown.
std::string SnapshotsFolder(Platform& platform, const Companion& row);

// The entries of a companion, newest first. A folder that is not one of this program's entries
// (another name, no readable manifest, a manifest naming files that are not the companion's) is
// not listed and never touched.
std::vector<Snapshot> ListSnapshots(Platform& platform, const Companion& row);

// The entry Undo uses (the newest that stands) and the one Redo uses (the oldest undone), or
// nullptr.
const Snapshot* NextUndo(const std::vector<Snapshot>& entries);
const Snapshot* NextRedo(const std::vector<Snapshot>& entries);

// The folder holding one side's files.
std::string SideFolder(const Snapshot& entry, const SnapshotSide& side);
// Where a side's file goes back to: the live file, or the profile's copy.
std::string SnapshotTarget(const PathBuilder& paths, const Companion& row, const Snapshot& snapshot,
                           std::string_view fileName);

// What is missing from a side: each present file must be in its folder with its recorded size.
// Empty when the side is complete.
std::vector<std::string> MissingFromSide(Platform& platform, const Snapshot& entry,
                                         const SnapshotSide& side);

struct SnapshotRequest {
  std::string label;
  std::string profile;  // empty: the live files
  std::string caption;
  std::vector<std::string> fileNames;
  // A profile's entry: its folder is there, and its place in the list.
  bool folder = true;
  int listed = -1;
  // The operation changes no file: the entry keeps none and takes no place.
  bool unchanged = false;
  // The before side is the profile's folder itself, moved into the entry by the caller after
  // this returns (a Delete); the entry lists the folder's files as they are now.
  bool moveFolder = false;
};

// Why an entry could not be made or changed: the path that failed and the system's reason.
struct SnapshotFailure {
  std::string path;
  std::string reason;
};

// Makes a new entry holding the named files as they are now (its before side), numbered after
// every entry this companion ever had, and ends the redo of every undone entry. On failure
// nothing of it is left behind. `taken`, when given, receives the new entry.
// `paths` are the operation's own, built from the user data folder it asked for once.
std::optional<SnapshotFailure> TakeSnapshot(Platform& platform, const PathBuilder& paths,
                                            const Companion& row, const SnapshotRequest& request,
                                            Snapshot* taken = nullptr);

// Writes the entry's manifest anew (its state, kept mark, after side).
FsResult WriteManifest(Platform& platform, const Snapshot& entry);

// Keeps the named files of the entry's target, as they are now, as a new version of one side of
// the entry, in the subfolder `in` (replacing what that held). The side's caption and list place
// are the caller's to fill in.
std::optional<SnapshotFailure> TakeSide(Platform& platform, const PathBuilder& paths,
                                        const Companion& row, const Snapshot& entry,
                                        const std::string& in,
                                        const std::vector<std::string>& fileNames,
                                        SnapshotSide& side);

// A kept file may share its bytes with the file it was taken from, which is safe only while that
// file is replaced or deleted, never written in place. Where the operation did not replace or
// delete it, this gives the side a copy of its own. Nothing happens for a file the side does not
// hold.
std::optional<SnapshotFailure> KeepApart(Platform& platform, const Snapshot& entry,
                                         const SnapshotSide& side, std::string_view fileName);

FsResult RemoveSnapshot(Platform& platform, const Snapshot& snapshot);

// Entries beyond what is kept are renamed out of the history at once (a name the program never
// lists), for RemoveAgedOut to free: the removal of a large entry must not hold up the operation.
void AgeOut(Platform& platform, const Companion& row);
// Frees what AgeOut and the replacing of an entry's side set aside, also what a killed run set
// aside. Safe to run on another thread while operations go on.
void RemoveAgedOut(Platform& platform, const std::string& snapshotsFolder);

// Removes what interrupted writes of this program left in a folder beside any of the named files
// (as RemoveStaleTemporaries does, so never a file another copy is still writing). The folder is
// listed once; a name with no leftover costs nothing more.
void RemoveLeftoversIn(Platform& platform, const std::string& folder,
                       const std::vector<std::string>& fileNames);
// The program's own leftovers in the history of the companion: temporary files, entries and
// sides whose taking was cut short. For the holder of the live
// folder's lock only: another copy may be taking an entry otherwise.
void RemoveSnapshotLeftovers(Platform& platform, const Companion& row);

std::string FormatManifest(const Snapshot& snapshot);
// Fills everything but id and folder; nothing for a text that is not a manifest.
std::optional<Snapshot> ParseManifest(std::string_view text);

// The menu texts: "Undo Load of 'Work'", "Redo Load of 'Work'".
std::string UndoText(const Snapshot& entry);
std::string RedoText(const Snapshot& entry);

}  // namespace tdv
