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
  // The checksum of the kept bytes (checksum.h); empty where it is not known yet: a file that
  // came in with a folder moved whole, or an entry made before checksums were kept.
  std::string sum;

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
  // A kept file was found missing, cut short or changed: the entry restores nothing, and Undo and
  // Redo go past it. What it keeps stays, for the user to take out by hand.
  bool damaged = false;
  // The step that last changed the entry (see PendingStep::step); empty before the first.
  std::string step;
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

// The entries newest first, down to the newest that stands (done and not damaged): all that
// NextUndo and NextRedo look at, read without the older part of the history.
std::vector<Snapshot> RecentSnapshots(Platform& platform, const Companion& row);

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
// Empty when the side is complete. With `sums`, every file whose checksum is known is read and
// checked against it as well.
std::vector<std::string> MissingFromSide(Platform& platform, const Snapshot& entry,
                                         const SnapshotSide& side, bool sums = false);

// Whether `name` may be the subfolder of an entry that holds a side: this program's own names
// only ("before", "after", and those with "-" and a number after them), never a path.
bool IsSideFolderName(std::string_view name);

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

// --- Steps as transactions ---
//
// Every step that changes a companion's files (an operation, Undo, Redo, a restore) first keeps
// what it will replace, then writes a record of itself (the companion's one marker of an
// unfinished step), then changes the files, and ends with one atomic change of its entry: a new
// entry's folder gets its final name, an existing entry's manifest is replaced. Until then the
// entry says what it said before the step. A step cut short is taken back from its record by
// RecoverUnfinishedStep (operations.h) before anything else touches the companion.

inline constexpr std::string_view kPendingStepName = "unfinished-step.txt";

struct PendingStep {
  std::string entry;  // the entry's id
  // A new entry, whose folder is named <entry>.partial until the step ends.
  bool fresh = false;
  // The entry's subfolder that keeps what the step replaces (its side folder; for a new entry
  // the folder of its before side).
  std::string side;
  // Set once that side is complete and before the first change: from then on the step is
  // taken back by putting `kept` back.
  bool armed = false;
  // The token the entry's manifest carries once the step has ended (Snapshot::step).
  std::string step;
  std::string label;
  std::string profile;  // empty: the live files
  // The profile's folder itself is moved into the side folder (a Delete, or a Redo of one).
  bool moveFolder = false;
  // What stood in the step's place before it: caption, list place, folder and files.
  SnapshotSide kept;
  // Undone entries whose redo the new entry ends, once it stands.
  std::vector<std::string> endRedo;
};

// The history's folder of the companion, made where missing.
std::optional<SnapshotFailure> MakeSnapshotsFolder(Platform& platform, const Companion& row,
                                                   std::string& root);
// Writes the record durably; with `armed` set the files may change next.
std::optional<SnapshotFailure> WritePendingStep(Platform& platform, const Companion& row,
                                                const PendingStep& step);
// NotFound when no step is unfinished: the cost of a start or an operation with nothing to do.
FsResult ReadPendingStep(Platform& platform, const Companion& row, PendingStep& step,
                         bool& readable);
FsResult RemovePendingStep(Platform& platform, const Companion& row);
std::string FormatPendingStep(const PendingStep& step);
std::optional<PendingStep> ParsePendingStep(std::string_view text);
// A token for a step on an existing entry: a side folder name of it that is free.
std::string NewStepToken(Platform& platform, const Snapshot& entry, std::string_view side);

// Makes a new entry holding the named files as they are now (its before side), numbered after
// every entry this companion ever had, and writes its step's record (armed): the caller changes
// the files next and ends with CommitSnapshot, or takes the step back. Until then the entry
// is not listed. On failure nothing of it is left behind and nothing is recorded. `taken`
// receives the new entry (its folder the unfinished one) and `pending` the record.
// `paths` are the operation's own, built from the user data folder it asked for once.
std::optional<SnapshotFailure> TakeSnapshot(Platform& platform, const PathBuilder& paths,
                                            const Companion& row, const SnapshotRequest& request,
                                            Snapshot& taken, PendingStep& pending);

// The step's one atomic change: a new entry's folder takes its final name, an existing entry's
// manifest is replaced by `entry`'s (which carries the step's token). Then the redos the
// record names end and the record goes. A failure of the atomic change leaves the step unended
// (RecoverUnfinishedStep takes it back).
std::optional<SnapshotFailure> CommitStep(Platform& platform, const Companion& row,
                                          const PendingStep& step, Snapshot& entry);
// After the atomic change: ends the redos the record names, frees the side an Undo or Redo
// replaced, and removes the record. Also what recovery does for a step whose atomic change was
// made.
void FinishStep(Platform& platform, const Companion& row, const PendingStep& step);

// Writes the entry's manifest anew (its state, kept mark, after side).
FsResult WriteManifest(Platform& platform, const Snapshot& entry);

// The named files of the entry's target as they are now, as a side in the subfolder `in`: which
// are there and their sizes. A folder under a file's name holds no configuration (it counts as
// not there); a pipe or a device is left out, as no step replaces it. The side's caption and list
// place are the caller's to fill in. Described before they are kept, so that the record of the
// step can say what it keeps before anything moves.
SnapshotSide DescribeSide(Platform& platform, const PathBuilder& paths, const Companion& row,
                          const Snapshot& entry, const std::string& in,
                          const std::vector<std::string>& fileNames);
// Keeps the files the side describes in its folder of the entry: each moved there in one step,
// since the step replaces or deletes it anyway, or copied where a move would not keep it apart
// (a link, a second name, another volume). Never a hard link: a companion writing in place must
// not reach the history. On failure what was moved stays in the side's folder, for
// PutSideBack.
std::optional<SnapshotFailure> KeepSide(Platform& platform, const PathBuilder& paths,
                                        const Companion& row, const Snapshot& entry,
                                        const SnapshotSide& side);
// Puts back what KeepSide kept of a side whose step is taken back: a kept file moved back over
// whatever stands there now (copied where it cannot be moved), one the step never moved left
// alone, a file that was not there deleted. False, with `failures` told, where one could not be.
bool PutSideBack(Platform& platform, const PathBuilder& paths, const Companion& row,
                 const std::string& profile, const std::string& folder, const SnapshotSide& side,
                 std::vector<SnapshotFailure>& failures);

FsResult RemoveSnapshot(Platform& platform, const Snapshot& snapshot);

// Reads every file the companion's history keeps and checks it against its recorded size and
// checksum. A damaged entry is marked as such (it restores nothing); a checksum not known yet
// (a folder moved in whole, an entry from before checksums were kept) is recorded. Gives what is
// damaged, one line per file: the path, a new line, and why. For the holder of the live folder's
// lock.
std::vector<std::string> VerifyHistory(Platform& platform, const Companion& row);

// What a step did to the numbers of entries that AgeOut keeps to.
enum class Growth {
  None,     // no entry came, none came to hold files or stopped holding them
  Holding,  // an entry came that holds files, or an entry came to hold them
  Empty,    // an entry came that holds none, or an entry stopped holding files
  Unknown,  // a step of a killed run, which may not have aged the history out
};

// Entries beyond what is kept are renamed out of the history at once (a name the program never
// lists), for RemoveAgedOut to free: the removal of a large entry must not hold up the operation.
// The history is read from the newest end, and only as far as an entry could go: it was within
// its numbers before the step, which came with one entry or changed one, so at most one goes.
// After a step of a killed run every entry is judged.
void AgeOut(Platform& platform, const Companion& row, Growth growth);
// Frees what AgeOut set aside, also what a killed run set aside. Safe to run on another thread
// while operations go on.
void RemoveAgedOut(Platform& platform, const std::string& snapshotsFolder);

// Removes what interrupted writes of this program left in a folder beside any of the named files
// (as RemoveStaleTemporaries does, so never a file another copy is still writing). The folder is
// listed once; a name with no leftover costs nothing more.
void RemoveLeftoversIn(Platform& platform, const std::string& folder,
                       const std::vector<std::string>& fileNames);
// The program's own leftovers in one entry of the companion's history: temporary files, sides
// whose step was cut short, sides a later Undo or Redo replaced. For the holder of the live
// folder's lock only: another copy may be stepping on the entry otherwise.
void RemoveEntryLeftovers(Platform& platform, const Companion& row, const std::string& id);
// The same in the entries RecentSnapshots gives: where the work after the last step (its
// checksums) writes without a record.
void RemoveRecentLeftovers(Platform& platform, const Companion& row);
// What a step cut short may have left in the entries its record names. With the above, all that
// an operation sweeps: it never reads the rest of the history for leftovers.
void RemoveStepLeftovers(Platform& platform, const Companion& row, const PendingStep& step);

std::string FormatManifest(const Snapshot& snapshot);
// Fills everything but id and folder; nothing for a text that is not a manifest.
std::optional<Snapshot> ParseManifest(std::string_view text);

// The menu texts: "Undo Load of 'Work'", "Redo Load of 'Work'".
std::string UndoText(const Snapshot& entry);
std::string RedoText(const Snapshot& entry);

}  // namespace tdv
