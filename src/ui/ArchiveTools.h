// What export and import need from outside the core, for the window and the command line alike:
// libzip for the zip format, Qt for SHA-256 and the free space of a volume. Nothing here needs a
// window.
#pragma once

#include "archive.h"

namespace tdv {

ArchiveTools MakeArchiveTools(Platform& platform);

}  // namespace tdv
