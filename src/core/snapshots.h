// Earlier configurations: before an operation replaces or deletes a companion's files, those files
// are kept in a snapshot folder in the user's local application-data folder, so that nothing the
// user had is ever lost and the last change can be undone.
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
// Per companion; the oldest beyond this go when a new one is taken.
inline constexpr std::size_t kSnapshotsKept = 10;

struct SnapshotFile {
  std::string name;
  bool present = false;  // the file existed when the snapshot was taken
  std::uint64_t size = 0;

  bool operator==(const SnapshotFile&) const = default;
};

struct Snapshot {
  std::string id;            // the folder's name: the number of the taking, eight digits or more
  std::string folder;        // full path of the snapshot folder
  std::int64_t takenMs = 0;  // milliseconds since 1970-01-01 UTC
  std::string label;         // what it preceded: "Load of 'Work'", "Reset", "Save over 'Work'"
  std::string profile;       // empty for the companion's live files, else the profile whose copies
  std::string caption;       // the page's current-profile caption at the time (live files only)
  std::vector<SnapshotFile> files;

  bool OfLiveFiles() const { return profile.empty(); }
};

// The folder that holds a companion's snapshots; empty when the local folder is unknown.
std::string SnapshotsFolder(Platform& platform, const Companion& row);

// The complete snapshots of a companion, newest first. A folder without a readable manifest is
// one whose taking was cut short; it is not listed.
std::vector<Snapshot> ListSnapshots(Platform& platform, const Companion& row);

// Where a snapshot's file would go back to: the live file, or the profile's copy.
std::string SnapshotTarget(const PathBuilder& paths, const Companion& row, const Snapshot& snapshot,
                           std::string_view fileName);

struct SnapshotRequest {
  std::string label;
  std::string profile;  // empty: the live files
  std::string caption;
  std::vector<std::string> fileNames;
  // A snapshot that must survive this taking's removal of the oldest: the one being restored.
  std::string spareId;
};

// Why a snapshot could not be taken: the path that failed and the system's reason.
struct SnapshotFailure {
  std::string path;
  std::string reason;
};

// Keeps the named files, as they are now, as a new snapshot, then removes the oldest beyond
// kSnapshotsKept. On failure nothing of the new snapshot is left behind. `taken`, when given,
// receives the new snapshot.
// `paths` are the operation's own, built from the user data folder it asked for once.
std::optional<SnapshotFailure> TakeSnapshot(Platform& platform, const PathBuilder& paths,
                                            const Companion& row, const SnapshotRequest& request,
                                            Snapshot* taken = nullptr);

// A kept file may share its bytes with the file it was taken from, which is safe only while that
// file is replaced or deleted, never written in place. Where the operation did not replace or
// delete it, this gives the snapshot a copy of its own. Nothing happens for a file the snapshot
// does not hold.
std::optional<SnapshotFailure> KeepApart(Platform& platform, const Snapshot& snapshot,
                                         std::string_view fileName);

FsResult RemoveSnapshot(Platform& platform, const Snapshot& snapshot);

// Removes what interrupted writes of this program left in a folder beside any of the named files
// (as RemoveStaleTemporaries does, so never a file another copy is still writing). The folder is
// listed once; a name with no leftover costs nothing more.
void RemoveLeftoversIn(Platform& platform, const std::string& folder,
                       const std::vector<std::string>& fileNames);
// The same in every snapshot folder of the companion, for its files and the manifest.
void RemoveSnapshotLeftovers(Platform& platform, const Companion& row);

std::string FormatManifest(const Snapshot& snapshot);
// Fills everything but id and folder; nothing for a text that is not a manifest.
std::optional<Snapshot> ParseManifest(std::string_view text);

// What a snapshot taken before restoring `restored` is labelled: undoing an undo is a redo.
std::string UndoLabel(std::string_view restoredLabel);
// The menu text that undoes a snapshot: "Undo Load of 'Work'", "Redo Load of 'Work'".
std::string UndoText(const Snapshot& snapshot);

}  // namespace tdv
