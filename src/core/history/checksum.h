// The checksum the history keeps of every file it holds, so that a kept copy damaged since (a
// disk error, a file cut short and padded back to its size) is found before it is put back.
// The job is finding accidental damage, not resisting an attacker: XXH3's 64 bits read at the
// speed of memory, where a cryptographic hash would double what a large Undo costs.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace tdv {

// Sixteen lower-case hex digits.
using Checksum = std::string;

// Reads the file front to back. NotFound: no such file; Failed: it cannot be opened or read.
FsResult FileChecksum(Platform& platform, const std::string& path, Checksum& sum);

}  // namespace tdv
