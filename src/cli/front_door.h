// The command line's front door: what the program's arguments ask for when it is not the window.
// A command goes to the copy that runs on the same live folder, else it runs here, on the core and
// the platform layer alone.
#pragma once

#include <functional>
#include <string>

#include "archive.h"
#include "platform.h"

namespace tdv {

// What the front door needs from the program that holds it.
struct FrontDoorServices {
  // The archives' tools (the zip format, SHA-256, free space).
  std::function<ArchiveTools(Platform&)> archiveTools;
  // Tells a failure of a start without a console: on standard error, and in a box where one can
  // be shown; a shortcut's box (`fromShortcut`) carries the program's name. Where no box can be
  // shown, the process may end there with `status`.
  std::function<void(const std::string& text, int status, bool fromShortcut)> tellInBox;
};

// The exit status of what the arguments ask for, or -1 when they ask for the window.
int RunCommandLine(int argc, char* argv[], const FrontDoorServices& services);

bool IsExistingFile(const std::string& path);

// A folder as an absolute path with every link resolved, as far as it exists: what copies of the
// program compare to know they work on the same live folder, whatever folder each started in.
std::string ResolvedFolder(const std::string& path);

}  // namespace tdv
