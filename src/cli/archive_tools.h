// What export and import need from outside the core: the zip format, SHA-256 and the free space
// of a volume, from libzip and the platform layer, without a toolkit.
#pragma once

#include "archive.h"

namespace tdv {

ArchiveTools MakeArchiveTools(Platform& platform);

}  // namespace tdv
