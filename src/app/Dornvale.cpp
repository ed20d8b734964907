// The main program: a command of the command line, else the single-instance guard before anything
// else, then the window's part (window_part.h) with the application object, the windows that live
// for the whole run, the message loop, and an orderly end. Nothing here needs the toolkit.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "CheckPrevious5.h"
#include "archive_tools.h"
#include "command_line.h"
#include "end_requests.h"
#include "front_door.h"
#include "native.h"
#include "paths.h"
#include "window_part.h"

namespace {

// The toolkit's platforms that show no window anywhere: they draw into memory only.
bool ShowsNoWindows(std::string_view platform) {
  std::string name(platform.substr(0, platform.find(':')));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "offscreen" || name == "minimal";
}

// A platform from QT_QPA_PLATFORM that shows no windows, or empty. The toolkit reads the
// variable as a list to try in turn ("name[:options];..."), names in any case, and takes the
// first that loads, which cannot be known before it tries; so any such platform in the list
// counts. (Command-line options never reach the toolkit, see below.)
std::string WindowlessPlatform() {
  const char* value = std::getenv("QT_QPA_PLATFORM");
  std::string_view list = value != nullptr ? value : "";
  while (!list.empty()) {
    const std::string_view entry = list.substr(0, list.find(';'));
    if (ShowsNoWindows(entry)) return std::string(entry);
    list.remove_prefix(std::min(list.size(), entry.size() + 1));
  }
  return {};
}

// Why no window can be shown here, as one line.
std::string NoDisplayLine() {
  const auto env = [](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  };
  std::string why = !env("DISPLAY").empty() ? "the display \"" + env("DISPLAY") + "\""
                    : !env("WAYLAND_DISPLAY").empty()
                        ? "the Wayland display \"" + env("WAYLAND_DISPLAY") + "\""
                        : std::string();
  why = why.empty() ? "no display is set (DISPLAY, WAYLAND_DISPLAY)" : why + " cannot be opened";
  if (const std::string platform = env("QT_QPA_PLATFORM"); !platform.empty()) {
    why += " with the platform \"" + platform + "\" of QT_QPA_PLATFORM";
  }
  return "Tarnwick Dornvale: no window can be shown: " + why + ".\n";
}

// A failure of a start without a console in a box, which the user closes; also on standard
// error, for whoever looks there. Where no box can be shown, the process ends there with the
// failure's own status. Only a box loads the window's part.
void TellInBox(int argc, char* argv[], const std::string& text, int status, bool fromShortcut) {
  tdv::WriteCommandOutput(text, true);
  if (!tdv::SessionHasDisplay()) return;
  tdv::TheWindowPart().ShowInBox(argc, argv, text, status, fromShortcut);
}

}  // namespace

int main(int argc, char* argv[]) {
  // A command never shows a window: it runs before anything of the window's start.
  const tdv::FrontDoorServices services{
      &tdv::MakeArchiveTools, [&](const std::string& text, int status, bool fromShortcut) {
        TellInBox(argc, argv, text, status, fromShortcut);
      }};
  if (const int status = tdv::RunCommandLine(argc, argv, services); status >= 0) return status;
  // A copy that shows no window must never become the running copy: every later start would
  // hand over to it and end, and the user would see nothing at all. It ends before it touches
  // the guard's record.
  if (const std::string platform = WindowlessPlatform(); !platform.empty()) {
    std::fprintf(stderr,
                 "Tarnwick Dornvale: not started. QT_QPA_PLATFORM names the platform \"%s\", "
                 "which shows no windows; unset QT_QPA_PLATFORM or name a platform that does.\n",
                 platform.c_str());
    return EXIT_FAILURE;
  }
  // Without a display the window cannot come up; that is said before anything of the window's
  // start is done. A platform named in QT_QPA_PLATFORM may need none.
  if (!tdv::SessionHasDisplay() && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    tdv::WriteCommandOutput(NoDisplayLine(), true);
    return tdv::kExitUsage;
  }
  // The application window exists before the application object; its handle is what this copy
  // registers, and later copies reach this one through it.
  const std::unique_ptr<tdv::AppWindow> appWindow = tdv::CreateAppWindow();
  // Static, so that a run that leaves without coming back here still releases it at exit.
  static tdv::InstanceGuard guard(tdv::NativeInstanceRecords());
  try {
    if (guard.ActivatePreviousInstance(appWindow->Handle(), std::string(tdv::kInstanceMappingName),
                                       1)) {
      guard.Release();
      return 0;
    }
  } catch (const tdv::EFolderRefused& refused) {
    // The user's folder is at fault, not the program: the user is told what to mend.
    TellInBox(argc, argv, std::string(refused.what()) + "\n", EXIT_FAILURE, false);
    return EXIT_FAILURE;
  }

  // From here on a request to end closes the windows in order; one that comes before the event
  // loop runs waits for it.
  const int endRequests = tdv::WatchEndRequests();

  const int status =
      tdv::TheWindowPart().RunWindows(argc, argv, *appWindow, endRequests, NoDisplayLine());
  guard.Release();
  return status;
}
