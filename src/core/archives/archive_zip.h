// The zip format for archives, from libzip: kept out of the core library itself, which keeps to
// the standard library.
#pragma once

#include "archive.h"

namespace tdv {

// Reads and writes standard zip files (stored or deflated entries) with libzip, linked into the
// binary that calls it.
ZipLibrary& LinkedLibzip();

// The zip format as the program uses it. Where libzip is linked into the program, LinkedLibzip()
// itself; elsewhere a stand-in that loads libzip's module on the first archive read or written, so
// that a start without an archive does not pay for libzip and the crypto library it pulls in.
ZipLibrary& LibzipLibrary();

// The two functions that libzip's module exports: extern "C" ZipLibrary* tdv_zip_library(),
// which returns the module's LinkedLibzip(), and extern "C" Sha256* tdv_zip_sha256(), a new
// SHA-256 of the crypto library that libzip loads anyway (the caller owns it).
inline constexpr const char* kZipModuleEntry = "tdv_zip_library";
inline constexpr const char* kZipModuleSha256Entry = "tdv_zip_sha256";

}  // namespace tdv
