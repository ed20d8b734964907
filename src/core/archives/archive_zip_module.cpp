// The entry of libzip's module. The module is built with hidden symbols, so that this is all it
// exports and nothing of it can stand in for a symbol of the program that loads it.
#include "archive_zip.h"

extern "C" __attribute__((visibility("default"))) tdv::ZipLibrary* tdv_zip_library() {
  return &tdv::LinkedLibzip();
}
