// What a Load would change: a profile's copies against the live files, file by file, and the
// profile folders on disk against the page's list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "paths.h"
#include "platform.h"

namespace tdv {

enum class FileState { Same, Changed, OnlyInProfile, OnlyLive, Neither };

struct FileSide {
  bool present = false;
  std::uint64_t size = 0;
  std::int64_t lastWriteMs = 0;
};

struct FileComparison {
  std::string name;
  FileState state = FileState::Neither;
  FileSide profile, live;
};

struct ProfileComparison {
  std::string name;
  bool folderExists = false;
  std::vector<FileComparison> files;  // the companion's live files, in their order

  // Loading it would change no live file.
  bool MatchesLive() const;
};

// Compares sizes first and reads the bytes only when they agree.
ProfileComparison CompareProfile(Platform& platform, const Companion& row,
                                 std::string_view profile);

struct ListCheck {
  std::vector<std::string> unlisted;  // profile folders on disk that the list lacks, sorted
  std::vector<std::string> missing;   // list entries whose folder is gone, in list order
};

// Which profile folders and which list entries do not meet. Folders whose names the list could
// never hold (not usable as profile names) are left out.
ListCheck CheckList(Platform& platform, const Companion& row, const std::vector<std::string>& list);

}  // namespace tdv
