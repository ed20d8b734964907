// The services of the operating system this program was built for. Each platform layer defines
// them; only the program's start-up (src/app) and the tests that exercise the real system ask for
// them, and everything else is handed the services it works with.
#pragma once

#include <memory>
#include <string>
#include <string_view>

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

// The named services of the native platform, for callers that hold no platform of their own.
std::string GetUserAppDataFolder();
// True when some process has exactly this executable file name (letter case matters).
bool IsProcessRunning(std::string_view name);
bool DeleteFolderTree(const std::string& path);

}  // namespace tdv
