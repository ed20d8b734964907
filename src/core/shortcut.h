// A desktop shortcut that loads one profile: what it is called, the command it runs, and that
// command written in the forms the two systems' shortcuts keep it in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "companions.h"

namespace tdv {

// "Load Kaleth profile Work": the shortcut's name on the desktop and in the menu.
std::string ShortcutName(const Companion& row, std::string_view profile);

// The program's arguments for loading the profile. A shortcut has no console, so its failures
// are told in a box; `winePrefix`, when not empty, is the prefix the shortcut's load works in.
std::vector<std::string> ShortcutArguments(const Companion& row, std::string_view profile,
                                           std::string_view winePrefix = {});

// One argument as CommandLineToArgvW and the C runtimes of Windows read it back.
std::string WindowsArgument(std::string_view arg);

// A desktop entry that runs `program` with `args` and carries the name and icon; Exec is quoted
// so that a launcher hands every argument over exactly as given.
std::string DesktopEntry(std::string_view name, std::string_view program,
                         const std::vector<std::string>& args, std::string_view icon);

// The file name a desktop entry in the applications folder gets: the program's id and a form of
// the profile that only has letters, digits, '-' and '_', the same for the same shortcut.
std::string DesktopEntryFileName(const Companion& row, std::string_view profile);

// The user's desktop folder from the text of user-dirs.dirs (possibly empty), as the desktops
// read it: "$HOME/..." or an absolute path; $HOME/Desktop where it names none; empty where it is
// the home folder, which means the user has no desktop folder.
std::string XdgDesktopFolder(std::string_view userDirs, const std::string& home);

}  // namespace tdv
