#include "archive_tools.h"

#include "archive_zip.h"
#include "native.h"
#include "tdv_version.h"

namespace tdv {

ArchiveTools MakeArchiveTools(Platform& platform) {
  return ArchiveTools{platform, LibzipLibrary(), &NativeSha256, &FreeSpaceOf, TDV_VERSION};
}

}  // namespace tdv
