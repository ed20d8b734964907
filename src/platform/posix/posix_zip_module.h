// libzip's module, loaded on first use: the program itself does not link libzip, whose crypto
// library would otherwise be loaded and relocated at every start. The archives' SHA-256 comes from
// that crypto library too, through the same module (NativeSha256).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "archive.h"

namespace tdv {

// Forwards to the module's ZipLibrary, which it loads by file name through the program's library
// search path (its RPATH) the first time an archive is read or written, from whichever thread
// comes first. When the module cannot be loaded, every call fails with an error that names it and
// says why. The module stays loaded until the process ends: the readers and writers it hands out
// are its code.
class ZipModule : public ZipLibrary {
 public:
  explicit ZipModule(std::string fileName);
  std::unique_ptr<ZipReader> OpenReader(const std::string& path, std::size_t maxEntries,
                                        std::string& error) override;
  std::unique_ptr<ZipWriter> CreateWriter(const std::string& path, std::string& error) override;
  // A new hash from the module's crypto library; null when the module cannot be loaded.
  std::unique_ptr<Sha256> NewSha256();

 private:
  ZipLibrary* Loaded(std::string& error);

  std::string fileName_;
  std::once_flag once_;
  ZipLibrary* library_ = nullptr;
  Sha256* (*newSha256_)() = nullptr;
  std::string failure_;
};

}  // namespace tdv
