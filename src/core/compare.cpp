#include "compare.h"

#include <algorithm>

namespace tdv {
namespace {

FileSide Inspect(Platform& platform, const std::string& path) {
  FileSide side;
  FileFacts facts;
  if (platform.FileExists(path) && platform.InspectFile(path, facts).ok()) {
    side.present = true;
    side.size = facts.size;
    side.lastWriteMs = facts.lastWriteMs;
  }
  return side;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

bool SameBytes(Platform& platform, const std::string& a, const std::string& b) {
  std::string left, right;
  return platform.ReadWholeFile(a, left).ok() && platform.ReadWholeFile(b, right).ok() &&
         left == right;
}

}  // namespace

bool ProfileComparison::MatchesLive() const {
  return folderExists && std::all_of(files.begin(), files.end(), [](const FileComparison& f) {
           return f.state == FileState::Same || f.state == FileState::Neither;
         });
}

ProfileComparison CompareProfile(Platform& platform, const Companion& row,
                                 std::string_view profile) {
  const PathBuilder paths(platform.UserAppDataFolder());
  ProfileComparison result;
  result.name = std::string(profile);
  result.folderExists =
      IsUsableProfileName(profile) && platform.FolderExists(paths.ProfileFolder(row, profile));
  for (auto name : row.liveFiles) {
    FileComparison file;
    file.name = std::string(name);
    const std::string live = paths.LiveFile(name);
    const std::string copy = paths.ProfileFile(row, profile, name);
    file.live = Inspect(platform, live);
    if (result.folderExists) file.profile = Inspect(platform, copy);
    if (file.profile.present && file.live.present) {
      file.state = file.profile.size == file.live.size && SameBytes(platform, copy, live)
                       ? FileState::Same
                       : FileState::Changed;
    } else if (file.profile.present) {
      file.state = FileState::OnlyInProfile;
    } else if (file.live.present) {
      file.state = FileState::OnlyLive;
    }
    result.files.push_back(std::move(file));
  }
  return result;
}

ListCheck CheckList(Platform& platform, const Companion& row,
                    const std::vector<std::string>& list) {
  const PathBuilder paths(platform.UserAppDataFolder());
  ListCheck check;
  std::vector<FolderEntry> entries;
  platform.ListFolder(paths.CompanionProfileFolder(row), entries);
  const auto onDisk = [&entries](const std::string& name) {
    return std::any_of(entries.begin(), entries.end(),
                       [&name](const FolderEntry& e) { return e.name == name; });
  };
  for (const FolderEntry& entry : entries) {
    if (!entry.folder || !IsUsableProfileName(entry.name)) continue;
    // The settings file trims what it reads: such a name would not survive in the list.
    if (TrimProfileName(entry.name) != entry.name) continue;
    // Where the file system ignores letter case, an entry in other letters names this folder
    // (the folder test says so); where it does not, that entry has a folder of its own or none.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const std::string& name) {
      return name == entry.name ||
             (SameIgnoringCase(name, entry.name) && !onDisk(name) && IsUsableProfileName(name) &&
              platform.FolderExists(paths.ProfileFolder(row, name)));
    });
    if (!listed) check.unlisted.push_back(entry.name);
  }
  std::sort(check.unlisted.begin(), check.unlisted.end());
  for (const std::string& name : list) {
    if (!IsUsableProfileName(name) || !platform.FolderExists(paths.ProfileFolder(row, name))) {
      check.missing.push_back(name);
    }
  }
  return check;
}

}  // namespace tdv
