// Where libzip is linked into the program (the Windows build), it is used as it is.
#include "archive_zip.h"

namespace tdv {

ZipLibrary& LibzipLibrary() {
  return LinkedLibzip();
}

}  // namespace tdv
