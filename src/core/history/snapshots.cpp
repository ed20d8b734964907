#include "snapshots.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "checksum.h"

namespace tdv {
namespace {

constexpr std::string_view kManifestHeader = "Tarnwick Dornvale earlier configuration 2";
constexpr std::string_view kFirstManifestHeader = "Tarnwick Dornvale earlier configuration 1";
constexpr std::size_t kIdDigits = 8;
// A uint64 holds nineteen digits.
constexpr std::size_t kMaxIdDigits = 19;
constexpr std::uint64_t kLargestId = 9'999'999'999'999'999'999ULL;
// The last number given out, so that none is given twice, whatever was removed since.
constexpr std::string_view kCounterName = "last-number.txt";
// What the program's own folders in the history are called while they are unfinished, and once
// they are set aside to be freed.
constexpr std::string_view kPartialMark = ".partial";
constexpr std::string_view kRemovingMark = ".removing";
constexpr std::string_view kAfterFolder = "after";
constexpr std::string_view kBeforeFolder = "before";

bool IsId(std::string_view name) {
  return name.size() >= kIdDigits && name.size() <= kMaxIdDigits &&
         name.find_first_not_of("0123456789") == std::string::npos;
}

// The order of taking: a longer id is a larger number.
bool TakenBefore(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string IdOf(std::uint64_t sequence) {
  std::string id = std::to_string(sequence);
  if (id.size() < kIdDigits) id.insert(0, kIdDigits - id.size(), '0');
  return id;
}

// A manifest value stays on its line.
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return line;
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A manifest is text that anybody may edit. A name that is not one of the companion's own files
// would make a restore write or delete some other file (a path with "..", another companion's
// file), and a side's folder must lie inside the entry: such a manifest is not one this program
// wrote.
bool Trustworthy(const Companion& row, const Snapshot& entry) {
  const auto ownFile = [&row](const SnapshotFile& file) {
    return file.name == row.resetOnlyFile ||
           std::find(row.liveFiles.begin(), row.liveFiles.end(), file.name) != row.liveFiles.end();
  };
  const auto ownSide = [&](const std::vector<SnapshotFile>& files, const std::string& in) {
    return std::all_of(files.begin(), files.end(), ownFile) && IsSideFolderName(in);
  };
  return ownSide(entry.files, entry.beforeIn) && IsSideFolderName(entry.beforeIn) &&
         (!entry.after || IsSideFolderName(entry.after->in)) &&
         (!entry.after || ownSide(entry.after->files, entry.after->in));
}

// The names of the folders that may be entries, oldest first: one listing, no manifest read.
std::vector<std::string> EntryIds(Platform& platform, const std::string& root) {
  std::vector<std::string> ids;
  std::vector<FolderEntry> entries;
  if (root.empty() || !platform.ListFolder(root, entries).ok()) return ids;
  for (const FolderEntry& entry : entries) {
    if (entry.folder && IsId(entry.name)) ids.push_back(entry.name);
  }
  std::sort(ids.begin(), ids.end(), TakenBefore);
  return ids;
}

// The entry of that folder, when it is one of this program's.
std::optional<Snapshot> ReadEntry(Platform& platform, const Companion& row, const std::string& root,
                                  const std::string& id) {
  const std::string folder = JoinPath(root, id);
  std::string bytes;
  if (!platform.ReadOwnFile(JoinPath(folder, kSnapshotManifestName), bytes).ok()) return {};
  std::optional<Snapshot> snapshot = ParseManifest(bytes);
  if (!snapshot || !Trustworthy(row, *snapshot)) return {};
  snapshot->id = id;
  snapshot->folder = folder;
  return snapshot;
}

// This program's entries of a companion, oldest first.
std::vector<Snapshot> Scan(Platform& platform, const Companion& row, const std::string& root) {
  std::vector<Snapshot> found;
  for (const std::string& id : EntryIds(platform, root)) {
    if (auto snapshot = ReadEntry(platform, row, root, id)) found.push_back(std::move(*snapshot));
  }
  return found;
}

// The next number: one past the counter on disk; without a counter, one past the highest entry
// there. Never the name of anything that stands in the folder.
std::optional<SnapshotFailure> NextId(Platform& platform, const Companion& row,
                                      const std::string& root, std::string& id) {
  const std::string counter = JoinPath(root, kCounterName);
  std::string bytes;
  std::uint64_t sequence = 0;
  // Something there that is not a plain file (a link, say) is not the program's counter, and
  // counting on without it could give out a number twice.
  if (const FsResult read = platform.ReadOwnFile(counter, bytes); read.failed()) {
    return SnapshotFailure{counter, read.reason};
  } else if (read.ok()) {
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    sequence = Number(bytes).value_or(0);
  }
  if (sequence == 0) {
    for (const Snapshot& entry : Scan(platform, row, root)) {
      // A number this large was not given out by the program: counting on from it would
      // outgrow every id.
      if (const auto n = Number(entry.id); n && *n < 1'000'000'000'000'000'000ULL) {
        sequence = std::max(sequence, *n);
      }
    }
  }
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Past this an id outgrows its digits, and the counter would wrap to numbers given out
    // before.
    if (sequence >= kLargestId) {
      return SnapshotFailure{counter, "The history's counter is at its largest number (" +
                                          std::to_string(sequence) +
                                          "), so no new entry can be numbered."};
    }
    id = IdOf(++sequence);
    const std::string folder = JoinPath(root, id);
    if (!platform.FolderExists(folder) && !platform.FileExists(folder) &&
        !platform.FolderExists(folder + std::string(kPartialMark))) {
      // Written before the folder is made: a number is used up even if the taking is cut short.
      if (FsResult written = platform.ReplaceOwnFile(counter, id + "\n"); !written.ok()) {
        return SnapshotFailure{counter, written.reason};
      }
      return std::nullopt;
    }
  }
  return SnapshotFailure{root, "No free number for a new entry."};
}

// Sets a folder aside to be freed by RemoveAgedOut: it leaves the history at once.
void SetAside(Platform& platform, const std::string& folder) {
  if (!platform.FolderExists(folder)) return;
  for (int n = 0; n < 100; ++n) {
    const std::string aside =
        folder + std::string(kRemovingMark) + (n == 0 ? "" : "-" + std::to_string(n));
    if (platform.FolderExists(aside)) continue;
    if (platform.MoveFolder(folder, aside).ok()) return;
    break;
  }
  platform.RemoveTree(folder);
}

void WriteSide(std::string& text, std::string_view prefix, const SnapshotSide& side, bool profile) {
  const std::string p(prefix);
  if (!side.in.empty()) text += "\n" + p + "in=" + side.in;
  text += "\n" + p + "caption=" + OneLine(side.caption);
  if (profile) {
    if (!side.folderThere) text += "\n" + p + "folder=0";
    text += "\n" + p + "listed=" + std::to_string(side.listed);
  }
  for (const SnapshotFile& file : side.files) {
    text += file.present ? "\n" + p + "file=" + file.name + "|" + std::to_string(file.size)
                         : "\n" + p + "absent=" + file.name;
    // A line of its own, which earlier versions of the program pass over.
    if (file.present && !file.sum.empty()) text += "\n" + p + "sum=" + file.name + "|" + file.sum;
  }
}

// One key of a side; false when the value is not what the key holds.
bool ReadSideKey(SnapshotSide& side, std::string_view key, std::string_view value) {
  if (key == "in") {
    side.in = value;
  } else if (key == "caption") {
    side.caption = value;
  } else if (key == "folder") {
    side.folderThere = value != "0";
  } else if (key == "listed") {
    int place = -1;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), place);
    if (ec != std::errc() || ptr != value.data() + value.size()) return false;
    side.listKnown = true;
    side.listed = place < 0 ? -1 : place;
  } else if (key == "file") {
    const auto bar = value.rfind('|');
    if (bar == std::string_view::npos || bar == 0) return false;
    const auto size = Number(value.substr(bar + 1));
    if (!size) return false;
    side.files.push_back({std::string(value.substr(0, bar)), true, *size, {}});
  } else if (key == "absent") {
    side.files.push_back({std::string(value), false, 0, {}});
  } else if (key == "sum") {
    const auto bar = value.rfind('|');
    if (bar == std::string_view::npos) return false;
    const std::string_view name = value.substr(0, bar), sum = value.substr(bar + 1);
    if (sum.size() != 16 || sum.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
      return false;
    }
    for (SnapshotFile& file : side.files) {
      if (file.present && file.name == name) file.sum = sum;
    }
  }
  return true;
}

}  // namespace

SnapshotSide Snapshot::Before() const {
  SnapshotSide side;
  side.in = beforeIn;
  side.captionKnown = captionKnown;
  side.caption = caption;
  side.folderThere = folderThere;
  side.listKnown = listKnown;
  side.listed = listed;
  side.files = files;
  return side;
}

void Snapshot::SetBefore(const SnapshotSide& side) {
  beforeIn = side.in;
  captionKnown = side.captionKnown;
  caption = side.caption;
  folderThere = side.folderThere;
  listKnown = side.listKnown;
  listed = side.listed;
  files = side.files;
}

bool Snapshot::HoldsFiles() const {
  const auto holds = [](const std::vector<SnapshotFile>& list) {
    return std::any_of(list.begin(), list.end(), [](const SnapshotFile& f) { return f.present; });
  };
  return holds(files) || (after && holds(after->files));
}

std::string SnapshotsFolder(Platform& platform, const Companion& row) {
  const std::string local = platform.UserLocalDataFolder();
  if (local.empty()) return {};
  return JoinPath(JoinPath(JoinPath(local, kLocalFolderName), kSnapshotsFolderName),
                  row.profileFolder);
}

std::vector<Snapshot> ListSnapshots(Platform& platform, const Companion& row) {
  auto found = Scan(platform, row, SnapshotsFolder(platform, row));
  std::reverse(found.begin(), found.end());
  return found;
}

std::vector<Snapshot> RecentSnapshots(Platform& platform, const Companion& row) {
  const std::string root = SnapshotsFolder(platform, row);
  const std::vector<std::string> ids = EntryIds(platform, root);
  std::vector<Snapshot> found;
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    std::optional<Snapshot> entry = ReadEntry(platform, row, root, *id);
    if (!entry) continue;
    const bool stands = entry->state == EntryState::Done && !entry->damaged;
    found.push_back(std::move(*entry));
    if (stands) break;
  }
  return found;
}

const Snapshot* NextUndo(const std::vector<Snapshot>& entries) {
  for (const Snapshot& entry : entries) {
    if (entry.state == EntryState::Done && !entry.damaged) return &entry;
  }
  return nullptr;
}

const Snapshot* NextRedo(const std::vector<Snapshot>& entries) {
  const Snapshot* oldest = nullptr;
  for (const Snapshot& entry : entries) {
    if (entry.damaged) continue;
    if (entry.state == EntryState::Done) break;
    if (entry.state == EntryState::Undone && entry.after) oldest = &entry;
  }
  return oldest;
}

std::string SideFolder(const Snapshot& entry, const SnapshotSide& side) {
  return side.in.empty() ? entry.folder : JoinPath(entry.folder, side.in);
}

std::string SnapshotTarget(const PathBuilder& paths, const Companion& row, const Snapshot& snapshot,
                           std::string_view fileName) {
  return snapshot.OfLiveFiles() ? paths.LiveFile(fileName)
                                : paths.ProfileFile(row, snapshot.profile, fileName);
}

bool IsSideFolderName(std::string_view name) {
  if (name.empty() || name == kAfterFolder || name == kBeforeFolder) return true;
  for (std::string_view base : {kAfterFolder, kBeforeFolder}) {
    if (name.size() > base.size() + 1 && name.substr(0, base.size()) == base &&
        name[base.size()] == '-' && IsId(name.substr(base.size() + 1))) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> MissingFromSide(Platform& platform, const Snapshot& entry,
                                         const SnapshotSide& side, bool sums) {
  std::vector<std::string> missing;
  const std::string folder = SideFolder(entry, side);
  for (const SnapshotFile& file : side.files) {
    if (!file.present) continue;
    const std::string path = JoinPath(folder, file.name);
    FileFacts facts;
    if (!platform.InspectFile(path, facts).ok()) {
      missing.push_back(path + "\n    is missing.");
    } else if (facts.size != file.size) {
      missing.push_back(path + "\n    holds " + std::to_string(facts.size) + " bytes instead of " +
                        std::to_string(file.size) + ".");
    } else if (sums && !file.sum.empty()) {
      Checksum sum;
      if (FsResult read = FileChecksum(platform, path, sum); !read.ok()) {
        missing.push_back(path + "\n    could not be read: " + read.reason);
      } else if (sum != file.sum) {
        missing.push_back(path + "\n    has changed since it was kept (its checksum differs).");
      }
    }
  }
  return missing;
}

SnapshotSide DescribeSide(Platform& platform, const PathBuilder& paths, const Companion& row,
                          const Snapshot& entry, const std::string& in,
                          const std::vector<std::string>& fileNames) {
  SnapshotSide side;
  side.in = in;
  for (const std::string& name : fileNames) {
    SnapshotFile file{name, false, 0, {}};
    const std::string source = SnapshotTarget(paths, row, entry, name);
    FileFacts facts;
    const FsResult there = platform.FolderExists(source) ? FsResult::Missing("A folder")
                                                         : platform.InspectFile(source, facts);
    if (there.failed()) continue;
    file.present = there.ok();
    file.size = facts.size;
    side.files.push_back(std::move(file));
  }
  return side;
}

std::optional<SnapshotFailure> KeepSide(Platform& platform, const PathBuilder& paths,
                                        const Companion& row, const Snapshot& entry,
                                        const SnapshotSide& side) {
  const std::string folder = SideFolder(entry, side);
  if (!platform.FolderExists(folder)) {
    if (FsResult made = platform.MakeFolder(folder); !made.ok()) {
      return SnapshotFailure{folder, made.reason};
    }
  }
  for (const SnapshotFile& file : side.files) {
    if (!file.present) continue;
    const std::string source = SnapshotTarget(paths, row, entry, file.name);
    const std::string kept = JoinPath(folder, file.name);
    FsResult result = platform.MoveFile(source, kept, false);
    if (result.otherVolume) result = platform.KeepFile(source, kept);
    if (!result.ok()) return SnapshotFailure{kept, result.reason};
  }
  return std::nullopt;
}

bool PutSideBack(Platform& platform, const PathBuilder& paths, const Companion& row,
                 const std::string& profile, const std::string& folder, const SnapshotSide& side,
                 std::vector<SnapshotFailure>& failures) {
  const std::size_t before = failures.size();
  for (const SnapshotFile& file : side.files) {
    const std::string target =
        profile.empty() ? paths.LiveFile(file.name) : paths.ProfileFile(row, profile, file.name);
    const std::string kept = JoinPath(folder, file.name);
    if (!file.present) {
      const FsResult removed = platform.RemoveFile(target);
      if (removed.failed()) failures.push_back({target, "Could not be deleted: " + removed.reason});
      continue;
    }
    FileFacts keptFacts, targetFacts;
    // Never moved: the step did not get as far as this file.
    if (!platform.InspectFile(kept, keptFacts).ok()) continue;
    if (platform.InspectFile(target, targetFacts).ok() && targetFacts.SameFileAs(keptFacts)) {
      continue;
    }
    FsResult back = platform.MoveFile(kept, target, true);
    if (back.otherVolume) back = platform.CopyOver(kept, target);
    if (!back.ok()) failures.push_back({target, "Could not be put back: " + back.reason});
  }
  return failures.size() == before;
}

std::optional<SnapshotFailure> MakeSnapshotsFolder(Platform& platform, const Companion& row,
                                                   std::string& root) {
  root = SnapshotsFolder(platform, row);
  if (root.empty()) {
    return SnapshotFailure{"(local application data)",
                           "The system does not tell where the local application-data folder is."};
  }
  if (FsResult made = platform.MakeFolderChain(root); !made.ok()) {
    return SnapshotFailure{root, made.reason};
  }
  return std::nullopt;
}

std::optional<SnapshotFailure> TakeSnapshot(Platform& platform, const PathBuilder& paths,
                                            const Companion& row, const SnapshotRequest& request,
                                            Snapshot& snapshot, PendingStep& pending) {
  std::string root;
  if (auto failure = MakeSnapshotsFolder(platform, row, root)) return failure;

  snapshot = Snapshot{};
  snapshot.takenMs = NowMs();
  snapshot.label = OneLine(request.label);
  snapshot.profile = OneLine(request.profile);
  snapshot.caption = OneLine(request.caption);
  snapshot.captionKnown = true;
  snapshot.unchanged = request.unchanged;
  if (!snapshot.OfLiveFiles()) {
    snapshot.folderThere = request.folder;
    snapshot.listKnown = true;
    snapshot.listed = request.listed;
  }
  const bool profileFolder = !snapshot.OfLiveFiles();
  const bool folderThere = request.folder;
  if (auto failure = NextId(platform, row, root, snapshot.id)) return failure;
  const std::string final = JoinPath(root, snapshot.id);
  // Built under an unfinished name, so that a step cut short is never taken for an entry; the
  // record names it before it is made, so that only the program's own unfinished folders are
  // ever swept.
  snapshot.folder = final + std::string(kPartialMark);
  pending = PendingStep{};
  pending.entry = snapshot.id;
  pending.fresh = true;
  pending.side = std::string(kBeforeFolder);
  pending.label = snapshot.label;
  pending.profile = snapshot.profile;
  pending.moveFolder = request.moveFolder;
  // Undo takes the newest entry that stands and a new entry ends every redo, so no undone entry
  // lies below the newest that stands: the rest of the history need not be read.
  for (const Snapshot& entry : RecentSnapshots(platform, row)) {
    if (entry.state == EntryState::Undone)
      pending.endRedo.insert(pending.endRedo.begin(), entry.id);
  }
  // What the entry keeps, described before anything moves, so that the record can put it back.
  if (request.moveFolder) {
    // The profile's files as they are now; the folder itself follows into the entry.
    snapshot.beforeIn = kBeforeFolder;
    for (const std::string& name : request.fileNames) {
      FileFacts facts;
      const std::string source = paths.ProfileFile(row, snapshot.profile, name);
      if (platform.FolderExists(source)) continue;
      if (platform.InspectFile(source, facts).ok()) {
        snapshot.files.push_back({name, true, facts.size, {}});
      }
    }
  } else if (!request.unchanged && (!profileFolder || folderThere)) {
    const SnapshotSide side =
        DescribeSide(platform, paths, row, snapshot, std::string(kBeforeFolder), request.fileNames);
    snapshot.beforeIn = side.in;
    snapshot.files = side.files;
  }
  pending.kept = snapshot.Before();
  pending.armed = true;
  if (auto failure = WritePendingStep(platform, row, pending)) return failure;
  const auto fail = [&](std::string path, std::string reason) {
    std::vector<SnapshotFailure> ignored;
    if (PutSideBack(platform, paths, row, snapshot.profile, SideFolder(snapshot, snapshot.Before()),
                    snapshot.Before(), ignored)) {
      platform.RemoveTree(snapshot.folder);
      RemovePendingStep(platform, row);
    }
    return SnapshotFailure{std::move(path), std::move(reason)};
  };
  if (FsResult made = platform.MakeFolder(snapshot.folder); !made.ok()) {
    return fail(snapshot.folder, made.reason);
  }
  if (!request.moveFolder && !snapshot.files.empty()) {
    if (auto failure = KeepSide(platform, paths, row, snapshot, snapshot.Before())) {
      return fail(failure->path, failure->reason);
    }
  }
  if (FsResult written = WriteManifest(platform, snapshot); !written.ok()) {
    return fail(JoinPath(snapshot.folder, kSnapshotManifestName), written.reason);
  }
  return std::nullopt;
}

std::optional<SnapshotFailure> CommitStep(Platform& platform, const Companion& row,
                                          const PendingStep& step, Snapshot& entry) {
  if (step.fresh) {
    const std::string final = JoinPath(SnapshotsFolder(platform, row), step.entry);
    if (FsResult moved = platform.MoveFolder(entry.folder, final); !moved.ok()) {
      return SnapshotFailure{final, moved.reason};
    }
    entry.folder = final;
  } else {
    entry.step = step.step;
    if (FsResult written = WriteManifest(platform, entry); !written.ok()) {
      return SnapshotFailure{JoinPath(entry.folder, kSnapshotManifestName), written.reason};
    }
  }
  FinishStep(platform, row, step);
  return std::nullopt;
}

void FinishStep(Platform& platform, const Companion& row, const PendingStep& step) {
  const std::string root = SnapshotsFolder(platform, row);
  // A new operation ends the redo of what was undone before it.
  for (const std::string& id : step.endRedo) {
    std::optional<Snapshot> entry = ReadEntry(platform, row, root, id);
    if (!entry || entry->state != EntryState::Undone) continue;
    entry->state = EntryState::Ended;
    WriteManifest(platform, *entry);
  }
  // The side this step replaced in its entry is of no more use.
  if (!step.fresh) RemoveEntryLeftovers(platform, row, step.entry);
  RemovePendingStep(platform, row);
}

namespace {
constexpr std::string_view kPendingHeader = "Tarnwick Dornvale unfinished step 1";

std::string PendingPath(Platform& platform, const Companion& row) {
  const std::string root = SnapshotsFolder(platform, row);
  return root.empty() ? std::string() : JoinPath(root, kPendingStepName);
}
}  // namespace

std::string FormatPendingStep(const PendingStep& step) {
  std::string text(kPendingHeader);
  text += "\nentry=" + step.entry;
  text += "\nfresh=" + std::string(step.fresh ? "1" : "0");
  text += "\nside=" + step.side;
  text += "\narmed=" + std::string(step.armed ? "1" : "0");
  if (!step.step.empty()) text += "\nstep=" + step.step;
  text += "\nlabel=" + OneLine(step.label);
  text += "\nprofile=" + OneLine(step.profile);
  if (step.moveFolder) text += "\nmove=1";
  for (const std::string& id : step.endRedo) text += "\nend=" + id;
  if (step.armed) {
    SnapshotSide kept = step.kept;
    kept.in.clear();
    WriteSide(text, "kept.", kept, !step.profile.empty());
  }
  text += "\n";
  return text;
}

std::optional<PendingStep> ParsePendingStep(std::string_view text) {
  PendingStep step;
  bool header = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      if (line != kPendingHeader) return std::nullopt;
      header = true;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "entry") {
      step.entry = value;
    } else if (key == "fresh") {
      step.fresh = value == "1";
    } else if (key == "side") {
      step.side = value;
    } else if (key == "armed") {
      step.armed = value == "1";
    } else if (key == "step") {
      step.step = value;
    } else if (key == "label") {
      step.label = value;
    } else if (key == "profile") {
      step.profile = value;
    } else if (key == "move") {
      step.moveFolder = value == "1";
    } else if (key == "end") {
      if (!IsId(value)) return std::nullopt;
      step.endRedo.emplace_back(value);
    } else if (key.starts_with("kept.")) {
      key.remove_prefix(5);
      if (key == "caption") step.kept.captionKnown = true;
      if (!ReadSideKey(step.kept, key, value)) return std::nullopt;
    }
  }
  // The record names folders that recovery removes or reads: only the program's own names.
  if (!header || !IsId(step.entry) || step.side.empty() || !IsSideFolderName(step.side) ||
      !step.kept.in.empty()) {
    return std::nullopt;
  }
  if (!step.step.empty() && step.step.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  step.kept.in = step.side;
  return step;
}

std::optional<SnapshotFailure> WritePendingStep(Platform& platform, const Companion& row,
                                                const PendingStep& step) {
  const std::string path = PendingPath(platform, row);
  if (path.empty()) return SnapshotFailure{"(local application data)", "No local folder."};
  if (FsResult written = platform.ReplaceOwnFile(path, FormatPendingStep(step)); !written.ok()) {
    return SnapshotFailure{path, written.reason};
  }
  return std::nullopt;
}

FsResult ReadPendingStep(Platform& platform, const Companion& row, PendingStep& step,
                         bool& readable) {
  readable = false;
  const std::string path = PendingPath(platform, row);
  if (path.empty()) return FsResult::Missing("No local folder.");
  std::string bytes;
  FsResult read = platform.ReadOwnFile(path, bytes);
  if (!read.ok()) return read;
  if (auto parsed = ParsePendingStep(bytes)) {
    step = std::move(*parsed);
    readable = true;
  }
  return read;
}

FsResult RemovePendingStep(Platform& platform, const Companion& row) {
  const std::string path = PendingPath(platform, row);
  return path.empty() ? FsResult::Success() : platform.RemoveFile(path);
}

std::string NewStepToken(Platform& platform, const Snapshot& entry, std::string_view side) {
  for (std::int64_t token = NowMs();; ++token) {
    const std::string id = IdOf(static_cast<std::uint64_t>(token));
    const std::string folder = JoinPath(entry.folder, std::string(side) + "-" + id);
    if (!platform.FolderExists(folder) &&
        !platform.FolderExists(folder + std::string(kPartialMark)) &&
        !platform.FileExists(folder)) {
      return id;
    }
  }
}

FsResult WriteManifest(Platform& platform, const Snapshot& entry) {
  return platform.ReplaceOwnFile(JoinPath(entry.folder, kSnapshotManifestName),
                                 FormatManifest(entry));
}

std::vector<std::string> VerifyHistory(Platform& platform, const Companion& row) {
  std::vector<std::string> damage;
  for (Snapshot& entry : ListSnapshots(platform, row)) {
    std::vector<std::string> found = MissingFromSide(platform, entry, entry.Before(), true);
    if (entry.after) {
      const auto after = MissingFromSide(platform, entry, *entry.after, true);
      found.insert(found.end(), after.begin(), after.end());
    }
    bool learnt = false;
    const auto learn = [&](std::vector<SnapshotFile>& files, const std::string& folder) {
      for (SnapshotFile& file : files) {
        if (file.present && file.sum.empty() &&
            FileChecksum(platform, JoinPath(folder, file.name), file.sum).ok()) {
          learnt = true;
        }
      }
    };
    if (found.empty()) {
      learn(entry.files, SideFolder(entry, entry.Before()));
      if (entry.after) learn(entry.after->files, SideFolder(entry, *entry.after));
    }
    if (!found.empty() && !entry.damaged) {
      entry.damaged = true;
      learnt = true;
    }
    if (learnt) WriteManifest(platform, entry);
    damage.insert(damage.end(), found.begin(), found.end());
  }
  return damage;
}

FsResult RemoveSnapshot(Platform& platform, const Snapshot& snapshot) {
  return platform.RemoveTree(snapshot.folder);
}

void AgeOut(Platform& platform, const Companion& row, Growth growth) {
  if (growth == Growth::None) return;
  const std::string root = SnapshotsFolder(platform, row);
  const std::vector<std::string> ids = EntryIds(platform, root);
  std::size_t holding = 0, empty = 0;
  for (std::size_t unread = ids.size(); unread > 0; --unread) {
    // The entries older than this one are too few to go beyond the number that grew.
    const bool holdingFull = growth != Growth::Empty && holding + unread > kSnapshotsKept;
    const bool emptyFull = growth != Growth::Holding && empty + unread > kEmptyEntriesKept;
    if (!holdingFull && !emptyFull) break;
    const std::optional<Snapshot> entry = ReadEntry(platform, row, root, ids[unread - 1]);
    if (!entry || entry->kept) continue;
    if (entry->HoldsFiles() ? ++holding > kSnapshotsKept : ++empty > kEmptyEntriesKept) {
      SetAside(platform, entry->folder);
      if (growth != Growth::Unknown) break;
    }
  }
}

void RemoveAgedOut(Platform& platform, const std::string& root) {
  std::vector<FolderEntry> entries;
  if (root.empty() || !platform.ListFolder(root, entries).ok()) return;
  for (const FolderEntry& entry : entries) {
    if (!entry.folder) continue;
    const auto mark = entry.name.find(kRemovingMark);
    if (mark == std::string::npos || !IsId(entry.name.substr(0, mark))) continue;
    // Only what was an entry of this program: a folder that merely carries the name is
    // somebody else's.
    const std::string folder = JoinPath(root, entry.name);
    std::string bytes;
    if (platform.ReadOwnFile(JoinPath(folder, kSnapshotManifestName), bytes).ok() &&
        ParseManifest(bytes)) {
      platform.RemoveTree(folder);
    }
  }
}

void RemoveLeftoversIn(Platform& platform, const std::string& folder,
                       const std::vector<std::string>& fileNames) {
  std::vector<FolderEntry> entries;
  if (!platform.ListFolder(folder, entries).ok()) return;
  // Letter case is compared loosely: on Windows the name may come back in another case, and the
  // platform decides what truly is a leftover.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto startsWith = [&](std::string_view entry, std::string_view prefix) {
    return entry.size() > prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), entry.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
  };
  for (const std::string& name : fileNames) {
    const std::string prefix = name + std::string(kTemporaryMark);
    if (std::any_of(entries.begin(), entries.end(), [&](const FolderEntry& entry) {
          return !entry.folder && startsWith(entry.name, prefix);
        })) {
      platform.RemoveStaleTemporaries(JoinPath(folder, name));
    }
  }
}

void RemoveEntryLeftovers(Platform& platform, const Companion& row, const std::string& id) {
  const std::string root = SnapshotsFolder(platform, row);
  const std::string folder = JoinPath(root, id);
  std::string bytes;
  if (root.empty() || !IsId(id) ||
      !platform.ReadOwnFile(JoinPath(folder, kSnapshotManifestName), bytes).ok()) {
    return;
  }
  const std::optional<Snapshot> manifest = ParseManifest(bytes);
  if (!manifest) return;
  std::vector<std::string> names(row.liveFiles.begin(), row.liveFiles.end());
  if (!row.resetOnlyFile.empty()) names.emplace_back(row.resetOnlyFile);
  names.emplace_back(kSnapshotManifestName);
  RemoveLeftoversIn(platform, folder, names);
  std::vector<FolderEntry> inside;
  if (!platform.ListFolder(folder, inside).ok()) return;
  for (const FolderEntry& side : inside) {
    if (!side.folder) continue;
    const std::string path = JoinPath(folder, side.name);
    const std::string_view base = std::string_view(side.name).substr(0, side.name.find('.'));
    const bool used =
        side.name == manifest->beforeIn || (manifest->after && side.name == manifest->after->in);
    if (base != side.name &&
        (EndsWith(side.name, kPartialMark) || side.name.find(kRemovingMark) != std::string::npos)) {
      // An unfinished side of a step cut short, or one set aside to be freed by an earlier
      // version of the program.
      if (IsSideFolderName(base)) platform.RemoveTree(path);
    } else if (IsSideFolderName(side.name) && !used) {
      // A side that a later Undo or Redo of the entry replaced.
      platform.RemoveTree(path);
    } else if (IsSideFolderName(side.name)) {
      RemoveLeftoversIn(platform, path, names);
    }
  }
}

void RemoveRecentLeftovers(Platform& platform, const Companion& row) {
  for (const Snapshot& entry : RecentSnapshots(platform, row)) {
    RemoveEntryLeftovers(platform, row, entry.id);
  }
}

void RemoveStepLeftovers(Platform& platform, const Companion& row, const PendingStep& step) {
  if (!step.fresh) RemoveEntryLeftovers(platform, row, step.entry);
  for (const std::string& id : step.endRedo) RemoveEntryLeftovers(platform, row, id);
}

std::string FormatManifest(const Snapshot& snapshot) {
  std::string text(kManifestHeader);
  text += "\ntime=" + std::to_string(snapshot.takenMs);
  text += "\nbefore=" + OneLine(snapshot.label);
  text += "\nprofile=" + OneLine(snapshot.profile);
  text += "\nstate=";
  text += snapshot.state == EntryState::Done     ? "done"
          : snapshot.state == EntryState::Undone ? "undone"
                                                 : "ended";
  if (snapshot.kept) text += "\nkept=1";
  if (snapshot.unchanged) text += "\nunchanged=1";
  if (snapshot.damaged) text += "\ndamaged=1";
  if (!snapshot.step.empty()) text += "\nstep=" + snapshot.step;
  WriteSide(text, "", snapshot.Before(), !snapshot.OfLiveFiles());
  if (snapshot.after) WriteSide(text, "after.", *snapshot.after, !snapshot.OfLiveFiles());
  text += "\n";
  return text;
}

std::optional<Snapshot> ParseManifest(std::string_view text) {
  Snapshot snapshot;
  SnapshotSide before, after;
  bool header = false, first = false, time = false, hasAfter = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      first = line == kFirstManifestHeader;
      if (line != kManifestHeader && !first) return std::nullopt;
      header = true;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (key == "time") {
      const auto [ptr, ec] =
          std::from_chars(value.data(), value.data() + value.size(), snapshot.takenMs);
      time = ec == std::errc() && ptr == value.data() + value.size();
    } else if (key == "before") {
      snapshot.label = value;
    } else if (key == "profile") {
      snapshot.profile = value;
    } else if (key == "state") {
      snapshot.state = value == "undone"  ? EntryState::Undone
                       : value == "ended" ? EntryState::Ended
                                          : EntryState::Done;
    } else if (key == "kept") {
      snapshot.kept = value == "1";
    } else if (key == "unchanged") {
      snapshot.unchanged = value == "1";
    } else if (key == "damaged") {
      snapshot.damaged = value == "1";
    } else if (key == "step") {
      snapshot.step = value;
    } else if (key.starts_with("after.")) {
      key.remove_prefix(6);
      hasAfter = true;
      if (key == "caption") after.captionKnown = true;
      if (!ReadSideKey(after, key, value)) return std::nullopt;
    } else {
      if (key == "caption") before.captionKnown = true;
      if (!ReadSideKey(before, key, value)) return std::nullopt;
    }
  }
  if (!header || !time) return std::nullopt;
  // The first kind of manifest kept the caption with the live files only, and no list place.
  if (first && !snapshot.profile.empty()) before.captionKnown = false;
  snapshot.SetBefore(before);
  if (hasAfter) snapshot.after = std::move(after);
  return snapshot;
}

std::string UndoText(const Snapshot& entry) {
  return "Undo " + entry.label;
}

std::string RedoText(const Snapshot& entry) {
  return "Redo " + entry.label;
}

}  // namespace tdv
