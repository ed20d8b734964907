// The crash reporter without its windows. It catches what nobody else caught, exceptions that
// leave the program and fatal faults alike, writes a report file, and has the user shown a box
// that names that file; the program then ends.
#pragma once

#include <exception>
#include <string>

namespace tdv::crash {

// Shows the report box inside the failing process. The report path is empty when no file could
// be written.
using ReportBox = void (*)(const std::string& what, const std::string& reportPath,
                           const std::string& report);

// Catches from now on. Reports of exceptions go to the box when one is given, else to the helper
// program; reports of fatal faults always go to the helper, since a process in that state can no
// longer be trusted to draw a window.
void Install(ReportBox box);

// Where reports go. Linux: $XDG_STATE_HOME/tarnwick-dornvale, else
// ~/.local/state/tarnwick-dornvale. Windows: "%LOCALAPPDATA%\Tarnwick Dornvale\crash reports",
// else the same below the temporary folder.
std::string ReportFolder();

// What the report says about an exception: its type and its message.
std::string DescribeException(const std::exception_ptr& error);

// Writes the report, shows the box and ends the process with exit code 1.
[[noreturn]] void ReportAndExit(const std::string& what);

}  // namespace tdv::crash
