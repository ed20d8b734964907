// A profile's shortcut on a Linux desktop: a desktop entry in the user's applications folder,
// where menus and launchers find it, and one on the desktop when the user has that folder.
#include <sys/stat.h>

#include <cstdlib>

#include "native.h"
#include "posix_home.h"
#include "shortcut.h"

namespace tdv {
namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default below home.
std::string BaseFolder(const char* variable, const std::string& home, const char* fallback) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  return home + fallback;
}

}  // namespace

ShortcutResult CreateProfileShortcut(const Companion& row, const std::string& profile,
                                     const std::string& program) {
  ShortcutResult result;
  const std::string home = OwnHomeFolder();
  if (home.empty()) {
    result.error = "There is no home folder to put the shortcut in.";
    return result;
  }
  // A shortcut started from the desktop has no WINEPREFIX of the user's shell: the prefix this
  // copy works in goes into the shortcut itself.
  const char* prefix = std::getenv("WINEPREFIX");
  const std::string text =
      DesktopEntry(ShortcutName(row, profile), program,
                   ShortcutArguments(row, profile, prefix != nullptr ? prefix : ""),
                   "example.tarnwick.dornvale");

  Platform& platform = NativePlatform();
  const std::string applications =
      BaseFolder("XDG_DATA_HOME", home, "/.local/share") + "/applications";
  const std::string entry = applications + "/" + DesktopEntryFileName(row, profile);
  FsResult written = platform.MakeFolderChain(applications);
  if (written.ok()) written = platform.ReplaceFileContents(entry, text);
  if (!written.ok()) {
    result.error = "The shortcut could not be written to " + entry + ": " + written.reason;
    return result;
  }
  result.places.push_back(entry);

  std::string userDirs;
  platform.ReadWholeFile(BaseFolder("XDG_CONFIG_HOME", home, "/.config") + "/user-dirs.dirs",
                         userDirs);
  const std::string desktop = XdgDesktopFolder(userDirs, home);
  if (desktop.empty() || !platform.FolderExists(desktop)) return result;
  const std::string onDesktop = desktop + "/" + ShortcutName(row, profile) + ".desktop";
  written = platform.ReplaceFileContents(onDesktop, text);
  // Desktops start only the entries on the desktop that may be run.
  if (written.ok() && ::chmod(onDesktop.c_str(), 0755) != 0) {
    written = FsResult::Failure("its mode could not be set");
  }
  if (!written.ok()) {
    result.error = "The shortcut could not be written to " + onDesktop + ": " + written.reason;
    return result;
  }
  result.places.push_back(onDesktop);
  return result;
}

}  // namespace tdv
