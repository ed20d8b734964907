// Where the program sends the user: the maker's pages, the support mail address, the help file and
// the change log. Each action becomes one request for the system shell; the addresses are settings
// of the build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"
#include "services.h"

namespace tdv {

// Show commands of the Windows shell. The requests carry them unchanged; other systems ignore them.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShow = 5;

inline constexpr std::string_view kChangeLogFileName = "Readme_Dornvale.txt";
inline constexpr std::string_view kHelpFileName = "Kaleth.chm";

// The build settings, as configured.
std::string_view MakerSiteAddress();  // ends with "/"
std::string_view SupportMailAddress();
std::string_view FacebookPageAddress();
std::string_view TwitterPageAddress();

std::string SoftwarePageAddress();

// The change log beside the executable, maximised. Its presence is left to the shell to find out.
ShellRequest ChangeLogRequest(std::uintptr_t aboutWindow, std::string_view exeFolder);
ShellRequest SoftwarePageRequest();
ShellRequest SupportMailRequest();
// The update page learns the running version from its query; the program itself learns nothing.
ShellRequest UpdatePageRequest(std::string_view version);
ShellRequest FacebookPageRequest(std::uintptr_t mainWindow);
ShellRequest TwitterPageRequest(std::uintptr_t mainWindow);
// The help file beside the executable when there is one, otherwise the online help.
ShellRequest HelpRequest(std::uintptr_t mainWindow, std::string_view exeFolder, Platform& platform);

}  // namespace tdv
