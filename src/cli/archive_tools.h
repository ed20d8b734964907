// What export and import need from outside the core, for the window and the command line alike:
// the zip format, SHA-256 and the free space of a volume, all from the platform layer.
#pragma once

#include "archive.h"

namespace tdv {

ArchiveTools MakeArchiveTools(Platform& platform);

}  // namespace tdv
