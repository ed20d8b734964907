#include "platform.h"

namespace tdv {

const char kPathSeparator = '/';
// Wine reports Windows paths in argv[0]; native programs report POSIX ones.
const std::string_view kExeNameSeparators = "\\/:";

}  // namespace tdv
