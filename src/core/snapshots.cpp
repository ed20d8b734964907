#include "snapshots.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace tdv {
namespace {

constexpr std::string_view kManifestHeader = "Tarnwick Dornvale earlier configuration 1";
constexpr std::size_t kIdDigits = 8;
constexpr std::string_view kUndoOf = "Undo of ";
constexpr std::string_view kRedoOf = "Redo of ";

// Ids have eight digits at least, more once they outgrow them; a uint64 holds eighteen.
constexpr std::size_t kMaxIdDigits = 18;

bool IsId(std::string_view name) {
  return name.size() >= kIdDigits && name.size() <= kMaxIdDigits &&
         name.find_first_not_of("0123456789") == std::string::npos;
}

// The order of taking: a longer id is a larger number.
bool TakenBefore(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::uint64_t Number(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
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

// The snapshot folders of a companion with their manifests, oldest first; a folder whose manifest
// is missing or unreadable comes with none.
std::vector<std::pair<std::string, std::optional<Snapshot>>> Scan(Platform& platform,
                                                                  const std::string& root) {
  std::vector<std::pair<std::string, std::optional<Snapshot>>> found;
  std::vector<FolderEntry> entries;
  if (root.empty() || !platform.ListFolder(root, entries).ok()) return found;
  for (const FolderEntry& entry : entries) {
    if (!entry.folder || !IsId(entry.name)) continue;
    const std::string folder = JoinPath(root, entry.name);
    std::string bytes;
    std::optional<Snapshot> snapshot;
    if (platform.ReadWholeFile(JoinPath(folder, kSnapshotManifestName), bytes).ok()) {
      snapshot = ParseManifest(bytes);
      if (snapshot) {
        snapshot->id = entry.name;
        snapshot->folder = folder;
      }
    }
    found.emplace_back(entry.name, std::move(snapshot));
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return TakenBefore(a.first, b.first); });
  return found;
}

void Prune(Platform& platform, const std::string& root, const std::string& keep,
           const std::string& spare) {
  auto found = Scan(platform, root);
  std::size_t complete = 0, position = 0;
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    ++position;
    if (it->first == keep) {
      ++complete;
      continue;
    }
    if (it->first == spare) continue;
    // A folder without a readable manifest is what a taking that was cut short left, one that a
    // copy of the program in another session is taking right now, or one whose manifest was
    // damaged by hand. Only the first may go at once, and they cannot be told apart: such a
    // folder goes once it is older than the newest kSnapshotsKept folders.
    const bool goes = it->second ? ++complete > kSnapshotsKept : position > kSnapshotsKept;
    if (goes) platform.RemoveTree(JoinPath(root, it->first));
  }
}

}  // namespace

std::string SnapshotsFolder(Platform& platform, const Companion& row) {
  const std::string local = platform.UserLocalDataFolder();
  if (local.empty()) return {};
  return JoinPath(JoinPath(JoinPath(local, kLocalFolderName), kSnapshotsFolderName),
                  row.profileFolder);
}

std::vector<Snapshot> ListSnapshots(Platform& platform, const Companion& row) {
  // A manifest is text that anybody may edit. A name that is not one of the companion's own
  // files would make a restore write or delete some other file (a path with "..", another
  // companion's file): such a manifest is not one this program wrote.
  const auto ownFile = [&row](const SnapshotFile& file) {
    return file.name == row.resetOnlyFile ||
           std::find(row.liveFiles.begin(), row.liveFiles.end(), file.name) != row.liveFiles.end();
  };
  std::vector<Snapshot> list;
  auto found = Scan(platform, SnapshotsFolder(platform, row));
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    if (it->second && std::all_of(it->second->files.begin(), it->second->files.end(), ownFile)) {
      list.push_back(std::move(*it->second));
    }
  }
  return list;
}

std::string SnapshotTarget(const PathBuilder& paths, const Companion& row, const Snapshot& snapshot,
                           std::string_view fileName) {
  return snapshot.OfLiveFiles() ? paths.LiveFile(fileName)
                                : paths.ProfileFile(row, snapshot.profile, fileName);
}

std::optional<SnapshotFailure> TakeSnapshot(Platform& platform, const PathBuilder& paths,
                                            const Companion& row, const SnapshotRequest& request,
                                            Snapshot* taken) {
  const std::string root = SnapshotsFolder(platform, row);
  if (root.empty()) {
    return SnapshotFailure{"(local application data)",
                           "The system does not tell where the local application-data folder is."};
  }
  if (FsResult made = platform.MakeFolderChain(root); !made.ok()) {
    return SnapshotFailure{root, made.reason};
  }

  Snapshot snapshot;
  snapshot.takenMs = NowMs();
  snapshot.label = OneLine(request.label);
  snapshot.profile = OneLine(request.profile);
  snapshot.caption = OneLine(request.caption);

  // The next number after the highest one there, so that ids keep the order of taking whatever
  // the clock does.
  std::uint64_t sequence = 0;
  std::vector<FolderEntry> entries;
  if (FsResult listed = platform.ListFolder(root, entries); !listed.ok()) {
    return SnapshotFailure{root, listed.reason};
  }
  for (const FolderEntry& entry : entries) {
    if (IsId(entry.name)) sequence = std::max(sequence, Number(entry.name));
  }
  for (int attempt = 0;; ++attempt) {
    snapshot.id = IdOf(++sequence);
    snapshot.folder = JoinPath(root, snapshot.id);
    const FsResult made = platform.MakeFolder(snapshot.folder);
    if (made.ok()) break;
    if (attempt == 100 || !platform.FolderExists(snapshot.folder)) {
      return SnapshotFailure{snapshot.folder, made.reason};
    }
  }

  const auto fail = [&](std::string path, std::string reason) {
    platform.RemoveTree(snapshot.folder);
    return SnapshotFailure{std::move(path), std::move(reason)};
  };
  for (const std::string& name : request.fileNames) {
    SnapshotFile file{name, false, 0};
    const std::string source = SnapshotTarget(paths, row, snapshot, name);
    const std::string kept = JoinPath(snapshot.folder, name);
    // A folder under a file's name holds no configuration to keep; the operation meets it and
    // reports it as the file it could not read or write.
    if (platform.FolderExists(source)) {
      snapshot.files.push_back(std::move(file));
      continue;
    }
    const FsResult result = platform.KeepFile(source, kept);
    FileFacts there;
    if (result.kind == FsResult::Kind::NotFound && platform.InspectFile(source, there).failed()) {
      // Something that is not a file (a pipe, a device) holds no configuration, and the
      // operation never replaces it: the snapshot leaves it out, so that undoing leaves it too.
      continue;
    }
    if (result.ok()) {
      FileFacts facts;
      if (FsResult inspected = platform.InspectFile(kept, facts); !inspected.ok()) {
        return fail(kept, inspected.reason);
      }
      file.present = true;
      file.size = facts.size;
    } else if (result.kind != FsResult::Kind::NotFound) {
      return fail(kept, result.reason);
    }
    snapshot.files.push_back(std::move(file));
  }
  // Written last: a folder with a manifest is a whole snapshot.
  const std::string manifest = JoinPath(snapshot.folder, kSnapshotManifestName);
  if (FsResult written = platform.ReplaceFileContents(manifest, FormatManifest(snapshot));
      !written.ok()) {
    return fail(manifest, written.reason);
  }
  Prune(platform, root, snapshot.id, request.spareId);
  if (taken != nullptr) *taken = std::move(snapshot);
  return std::nullopt;
}

std::optional<SnapshotFailure> KeepApart(Platform& platform, const Snapshot& snapshot,
                                         std::string_view fileName) {
  const bool held =
      std::any_of(snapshot.files.begin(), snapshot.files.end(),
                  [&](const SnapshotFile& f) { return f.present && f.name == fileName; });
  if (!held) return std::nullopt;
  // A copy of the kept file put in its place in one step: the snapshot holds the same bytes
  // throughout, and no longer shares them.
  const std::string kept = JoinPath(snapshot.folder, fileName);
  if (FsResult copied = platform.CopyOver(kept, kept); !copied.ok()) {
    return SnapshotFailure{kept,
                           "Could not be kept apart from the file it was taken from, so it "
                           "changes when that file changes: " +
                               copied.reason};
  }
  return std::nullopt;
}

FsResult RemoveSnapshot(Platform& platform, const Snapshot& snapshot) {
  return platform.RemoveTree(snapshot.folder);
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

void RemoveSnapshotLeftovers(Platform& platform, const Companion& row) {
  const std::string root = SnapshotsFolder(platform, row);
  std::vector<FolderEntry> entries;
  if (root.empty() || !platform.ListFolder(root, entries).ok()) return;
  std::vector<std::string> names(row.liveFiles.begin(), row.liveFiles.end());
  if (!row.resetOnlyFile.empty()) names.emplace_back(row.resetOnlyFile);
  names.emplace_back(kSnapshotManifestName);
  for (const FolderEntry& entry : entries) {
    if (entry.folder && IsId(entry.name))
      RemoveLeftoversIn(platform, JoinPath(root, entry.name), names);
  }
}

std::string FormatManifest(const Snapshot& snapshot) {
  std::string text(kManifestHeader);
  text += "\ntime=" + std::to_string(snapshot.takenMs);
  text += "\nbefore=" + OneLine(snapshot.label);
  text += "\nprofile=" + OneLine(snapshot.profile);
  text += "\ncaption=" + OneLine(snapshot.caption);
  for (const SnapshotFile& file : snapshot.files) {
    text += file.present ? "\nfile=" + file.name + "|" + std::to_string(file.size)
                         : "\nabsent=" + file.name;
  }
  text += "\n";
  return text;
}

std::optional<Snapshot> ParseManifest(std::string_view text) {
  Snapshot snapshot;
  bool header = false, time = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      if (line != kManifestHeader) return std::nullopt;
      header = true;
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "time") {
      const auto [ptr, ec] =
          std::from_chars(value.data(), value.data() + value.size(), snapshot.takenMs);
      time = ec == std::errc() && ptr == value.data() + value.size();
    } else if (key == "before") {
      snapshot.label = value;
    } else if (key == "profile") {
      snapshot.profile = value;
    } else if (key == "caption") {
      snapshot.caption = value;
    } else if (key == "file") {
      const auto bar = value.rfind('|');
      if (bar == std::string_view::npos || bar == 0) return std::nullopt;
      snapshot.files.push_back(
          {std::string(value.substr(0, bar)), true, Number(value.substr(bar + 1))});
    } else if (key == "absent") {
      snapshot.files.push_back({std::string(value), false, 0});
    }
  }
  if (!header || !time) return std::nullopt;
  return snapshot;
}

std::string UndoLabel(std::string_view restoredLabel) {
  if (restoredLabel.starts_with(kUndoOf)) {
    return std::string(kRedoOf) + std::string(restoredLabel.substr(kUndoOf.size()));
  }
  if (restoredLabel.starts_with(kRedoOf)) {
    return std::string(kUndoOf) + std::string(restoredLabel.substr(kRedoOf.size()));
  }
  return std::string(kUndoOf) + std::string(restoredLabel);
}

std::string UndoText(const Snapshot& snapshot) {
  const std::string_view label = snapshot.label;
  // The state before an undo is what the undone change made: putting it back redoes the change.
  if (label.starts_with(kUndoOf)) return "Redo " + std::string(label.substr(kUndoOf.size()));
  if (label.starts_with(kRedoOf)) return "Undo " + std::string(label.substr(kRedoOf.size()));
  return "Undo " + std::string(label);
}

}  // namespace tdv
