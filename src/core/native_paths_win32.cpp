#include "platform.h"

namespace tdv {

const char kPathSeparator = '\\';
// Windows reports executable paths with backslashes, and a drive-relative one after a colon; a
// slash is an ordinary character there.
const std::string_view kExeNameSeparators = "\\:";

// The companions are Windows programs; here they run on the system itself.
const bool kHasWinePrefixes = false;

}  // namespace tdv
