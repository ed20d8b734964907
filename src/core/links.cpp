#include "links.h"

#include "link_settings.h"
#include "paths.h"

namespace tdv {
namespace {

ShellRequest Request(std::uintptr_t owner, std::string target, int show) {
  ShellRequest request;
  request.ownerWindow = owner;
  request.target = std::move(target);
  request.showCommand = show;
  return request;
}

// The menu's own links pass an empty parameter text where the About window's pass none; the
// shell treats both alike, but the calls are kept as they have always been made.
ShellRequest WithEmptyParameters(ShellRequest request) {
  request.parameters = std::string();
  return request;
}

}  // namespace

std::string_view MakerSiteAddress() {
  return kMakerSiteAddress;
}
std::string_view SupportMailAddress() {
  return kSupportMailAddress;
}
std::string_view FacebookPageAddress() {
  return kFacebookPageAddress;
}
std::string_view TwitterPageAddress() {
  return kTwitterPageAddress;
}

std::string SoftwarePageAddress() {
  return std::string(kMakerSiteAddress) + "software.html";
}

ShellRequest ChangeLogRequest(std::uintptr_t aboutWindow, std::string_view exeFolder) {
  return Request(aboutWindow, JoinPath(exeFolder, kChangeLogFileName), kShowMaximized);
}

ShellRequest SoftwarePageRequest() {
  return Request(0, SoftwarePageAddress(), kShowNormal);
}

ShellRequest SupportMailRequest() {
  return Request(0, "mailto:" + std::string(kSupportMailAddress), kShowNormal);
}

ShellRequest UpdatePageRequest(std::string_view version) {
  return Request(0, std::string(kMakerSiteAddress) + "update.html?v=" + std::string(version),
                 kShowNormal);
}

ShellRequest FacebookPageRequest(std::uintptr_t mainWindow) {
  return WithEmptyParameters(Request(mainWindow, std::string(kFacebookPageAddress), kShow));
}

ShellRequest TwitterPageRequest(std::uintptr_t mainWindow) {
  return WithEmptyParameters(Request(mainWindow, std::string(kTwitterPageAddress), kShow));
}

ShellRequest HelpRequest(std::uintptr_t mainWindow, std::string_view exeFolder,
                         Platform& platform) {
  std::string target = JoinPath(exeFolder, kHelpFileName);
  if (!platform.FileExists(target)) {
    target = std::string(kMakerSiteAddress) + "Onlinehelp/index.html";
  }
  return WithEmptyParameters(Request(mainWindow, std::move(target), kShow));
}

}  // namespace tdv
