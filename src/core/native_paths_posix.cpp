#include "platform.h"

namespace tdv {

const char kPathSeparator = '/';
// Wine reports Windows paths in argv[0]; native programs report POSIX ones.
const std::string_view kExeNameSeparators = "\\/:";

// The companions are Windows programs; on Linux they run in a Wine prefix.
const bool kHasWinePrefixes = true;

}  // namespace tdv
