// What export and import need from outside the core, for the window and the command line alike:
// libzip for the zip format, Qt for SHA-256 and the free space of a volume. Nothing here needs a
// window. The Windows build takes the command line's own instead (archive_tools.h), which needs no
// toolkit.
#pragma once

#include "archive.h"

namespace tdv {

ArchiveTools MakeArchiveTools(Platform& platform);

}  // namespace tdv
