// The five companions the program keeps profiles for, and the rules for the names of the
// companions' running processes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"
#include "profile_names.h"

namespace tdv {

struct Companion {
  int pageIndex;
  std::string_view caption;
  std::string_view prefix;  // first part of the page's control and handler names
  std::string_view executable;
  std::string_view runningMessage;
  std::string_view profileFolder;
  std::span<const std::string_view> liveFiles;  // the first is the main live file
  std::string_view resetOnlyFile;               // empty when the companion has none

  std::string_view mainLiveFile() const { return liveFiles.front(); }
};

// The five companions in page order. Every table with a place per companion is sized by this.
inline constexpr std::size_t kCompanionCount = 5;
std::span<const Companion, kCompanionCount> Companions();

// The file name part of a reported executable name: the text after the last separator.
std::string_view ExecutableFileName(std::string_view reported,
                                    std::string_view separators = kExeNameSeparators);

// True when some process has exactly this executable file name (letter case matters).
bool IsProcessRunning(Platform& platform, std::string_view name);

}  // namespace tdv
