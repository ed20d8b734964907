// The report box, shared by the program itself and the helper that shows it after a fatal signal.
#pragma once

#include <string>

namespace tdv::crash {

inline constexpr const char* kBoxTitle = "Tarnwick Dornvale: error report";

// Shows the box modally, creating the application object first when there is none yet. The
// report file's path is named in the box; an empty path says that no file could be written.
// Without a display the box is skipped.
void ShowReportBox(const std::string& what, const std::string& reportPath,
                   const std::string& report);

}  // namespace tdv::crash
