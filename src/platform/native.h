// The services of the operating system this program was built for. Each platform layer defines
// them; only the program's start-up (src/app) and the tests that exercise the real system ask for
// them, and everything else is handed the services it works with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "companions.h"
#include "instance_record.h"
#include "platform.h"
#include "services.h"

namespace tdv {

Platform& NativePlatform();

// The system shell, which opens documents and addresses with the programs associated with them.
ShellService& NativeShell();

InstanceRecordSystem& NativeInstanceRecords();

// Never fails: without a way to receive requests the window still has its handle, and later
// copies then only end.
std::unique_ptr<AppWindow> CreateAppWindow();

// The program's arguments after its own name, in UTF-8 whatever the system's code page.
std::vector<std::string> CommandLineArguments(int argc, char* argv[]);
// Writes a command's text to standard output (or standard error) where it goes; a program
// without one (a Windows program of the window subsystem, started from a console) writes to
// the console it was started from. False when the text could not be written whole (a full disk,
// a closed pipe), so that the command does not end as if its output had arrived.
bool WriteCommandOutput(const std::string& text, bool toError);
// Linux: the run's Wine prefix from here on, in place of WINEPREFIX's (programs it starts get it
// too). Windows has none; --wine-prefix is unknown there.
void UseWinePrefix(const std::string& folder);
// Whether a window of this run could be shown at all (Linux: a display is named).
bool SessionHasDisplay();

// Puts a shortcut that runs `program` with ShortcutArguments on the desktop (Windows: a .lnk;
// Linux: a desktop entry there when the folder exists, and in the applications menu). The places
// written, or the reason none could be.
struct ShortcutResult {
  std::vector<std::string> places;
  std::string error;
};
ShortcutResult CreateProfileShortcut(const Companion& row, const std::string& profile,
                                     const std::string& program);

// SHA-256 for the archives' manifests, from the system's crypto library. Never null; where that
// library cannot be had, the archive itself cannot be read or written either, and that step says
// why.
std::unique_ptr<Sha256> NativeSha256();
// Free bytes for an unprivileged writer on the volume that holds an existing folder; nothing when
// the system cannot tell.
std::optional<std::uint64_t> FreeSpaceOf(const std::string& folder);

// The named services of the native platform, for callers that hold no platform of their own.
std::string GetUserAppDataFolder();
// True when some process has exactly this executable file name (letter case matters).
bool IsProcessRunning(std::string_view name);
bool DeleteFolderTree(const std::string& path);

}  // namespace tdv
