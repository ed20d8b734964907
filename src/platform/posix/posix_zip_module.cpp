#include "posix_zip_module.h"

#include <dlfcn.h>

#include "archive_zip.h"
#include "native.h"

namespace tdv {

ZipModule::ZipModule(std::string fileName) : fileName_(std::move(fileName)) {}

ZipLibrary* ZipModule::Loaded(std::string& error) {
  std::call_once(once_, [this] {
    const auto failed = [this](const std::string& why) {
      failure_ = "The zip library's module " + fileName_ + " could not be loaded: " + why;
    };
    // A bare file name: the search goes through the program's RPATH, never the current folder.
    // Its symbols stay its own, as the program does not link libzip.
    void* handle = dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      failed(why ? why : "no reason given");
      return;
    }
    using Entry = ZipLibrary* (*)();
    using HashEntry = Sha256* (*)();
    // dlsym returns the function as an object pointer; POSIX makes the conversion well defined.
    auto entry = reinterpret_cast<Entry>(dlsym(handle, kZipModuleEntry));
    auto hashEntry = reinterpret_cast<HashEntry>(dlsym(handle, kZipModuleSha256Entry));
    ZipLibrary* library = entry ? entry() : nullptr;
    if (library == nullptr || hashEntry == nullptr) {
      failed(std::string("it has no ") + (library ? kZipModuleSha256Entry : kZipModuleEntry) +
             ", so it is no module of this program");
      dlclose(handle);
      return;
    }
    library_ = library;
    newSha256_ = hashEntry;
  });
  if (library_ == nullptr) error = failure_;
  return library_;
}

std::unique_ptr<ZipReader> ZipModule::OpenReader(const std::string& path, std::size_t maxEntries,
                                                 std::string& error) {
  ZipLibrary* library = Loaded(error);
  return library ? library->OpenReader(path, maxEntries, error) : nullptr;
}

std::unique_ptr<ZipWriter> ZipModule::CreateWriter(const std::string& path, std::string& error) {
  ZipLibrary* library = Loaded(error);
  return library ? library->CreateWriter(path, error) : nullptr;
}

std::unique_ptr<Sha256> ZipModule::NewSha256() {
  std::string error;
  return Loaded(error) ? std::unique_ptr<Sha256>(newSha256_()) : nullptr;
}

namespace {

ZipModule& TheZipModule() {
  static ZipModule module(TDV_ZIP_MODULE);
  return module;
}

// Without the module the archive's zip step fails and says why; the hash then only has to
// take its bytes.
class NoSha256 : public Sha256 {
 public:
  void Add(const char*, std::size_t) override {}
  std::string Hex() override { return {}; }
};

}  // namespace

ZipLibrary& LibzipLibrary() {
  return TheZipModule();
}

std::unique_ptr<Sha256> NativeSha256() {
  if (auto hash = TheZipModule().NewSha256()) return hash;
  return std::make_unique<NoSha256>();
}

}  // namespace tdv
