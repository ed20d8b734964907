// What the crash reporter needs from the operating system: catching fatal faults, and writing the
// report and starting the box's helper from a process that is failing. One implementation per
// system (crash_os_posix.cpp, crash_os_win32.cpp); the build picks it.
#pragma once

#include <atomic>
#include <ctime>
#include <string>
#include <vector>

namespace tdv::crash {

// Everything a failing process needs, worked out at start-up: once a fault has struck, the heap
// may be broken, so the fault handlers only read these.
struct ReportPlan {
  std::vector<std::string> folders;  // what may need creating, outermost first; the last holds
                                     // the report
  std::string path;                  // the report file
  std::string helper;                // shows the box in a process of its own; empty when missing
  std::string header;                // the first lines of every report
  // Set by whichever report comes first, also from a fault handler: there is only one.
  mutable std::atomic<bool> reporting{false};
};

namespace os {

std::string ProcessId();
std::tm LocalTime(std::time_t time);

// The report folder of this user and those of its parents that may need creating, outermost
// first.
std::vector<std::string> ReportFolders();
// The folder of the running program; empty when the system cannot tell.
std::string ExecutableFolder();
bool IsProgram(const std::string& path);
// Whether a window can be shown at all; a box tried without one ends the process at once.
bool DesktopAvailable();

// Catches fatal faults from now on and reports them after the plan, which outlives the process.
void InstallFaultHandlers(const ReportPlan& plan);

// The calling thread's call stack, one frame a line.
std::string CallStack();
// Creates the report folder where missing and writes the report; false when it could not.
bool WriteReport(const ReportPlan& plan, const std::string& text);
// Starts the helper with the report's path (empty when none was saved) and what happened, and
// waits until the user has closed its box.
void RunHelper(const ReportPlan& plan, bool saved, const std::string& what);

}  // namespace os
}  // namespace tdv::crash
