// The five companions the program keeps profiles for, and the rules for the names of profiles and
// of the companions' running processes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "platform.h"

namespace tdv {

// What a profile name must be, as the notice for an unusable name tells it after the reason.
inline constexpr std::string_view kProfileNameRule =
    "A profile name must contain at least one character other than a dot or a space, and no "
    "control characters or any of these characters:  \" * / : < > ? \\ |";
// The characters that Windows forbids in file names; the name field's key filter drops them.
inline constexpr std::string_view kForbiddenNameChars = "\"*/:<>?\\|";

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

// Not empty, none of the nine forbidden characters, no control character, and at least one
// character that is neither a dot nor a space.
bool IsUsableProfileName(std::string_view name);
// Which of those rules the name breaks, in the user's words ("it contains the character ':'");
// empty for a usable name.
std::string UnusableNameReason(std::string_view name);
// The notice for a name that is not usable: that it cannot be used and why, then the rule.
std::string UnusableNameNotice(std::string_view name);
// The name field's text without blanks and control characters at either end; the settings file
// strips them from every value, so a name that kept them would not survive a restart.
std::string TrimProfileName(std::string_view text);

// The file name part of a reported executable name: the text after the last separator.
std::string_view ExecutableFileName(std::string_view reported,
                                    std::string_view separators = kExeNameSeparators);

// True when some process has exactly this executable file name (letter case matters).
bool IsProcessRunning(Platform& platform, std::string_view name);

}  // namespace tdv
