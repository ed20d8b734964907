#include <sys/statvfs.h>

#include "native.h"

namespace tdv {

std::optional<std::uint64_t> FreeSpaceOf(const std::string& folder) {
  struct statvfs volume {};
  if (::statvfs(folder.c_str(), &volume) != 0) return std::nullopt;
  // The blocks left to a writer without privileges: the reserve for root is not ours to fill.
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace tdv
