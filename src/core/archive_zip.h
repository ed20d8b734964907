// The zip format for archives, from libzip: a library of its own (tdv_zip), so that the core
// itself keeps to the standard library.
#pragma once

#include "archive.h"

namespace tdv {

// Reads and writes standard zip files (stored or deflated entries) with libzip.
ZipLibrary& LibzipLibrary();

}  // namespace tdv
