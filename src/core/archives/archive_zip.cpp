#include "archive_zip.h"

#include <zip.h>

namespace tdv {
namespace {

std::string ErrorText(zip_error_t* error) {
  const char* text = zip_error_strerror(error);
  return text ? text : "unknown error";
}

std::string OpenErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = ErrorText(&error);
  zip_error_fini(&error);
  if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
    text = "This is no zip archive, or a damaged or truncated one (" + text + ").";
  }
  return text;
}

// What an entry's attributes make of it, as the system that wrote it records them.
ZipEntryFacts::Kind KindOf(zip_uint8_t system, zip_uint32_t attributes) {
  using Kind = ZipEntryFacts::Kind;
  switch (system) {
    case ZIP_OPSYS_UNIX:
    case ZIP_OPSYS_OS_X: {
      const zip_uint32_t type = (attributes >> 16) & 0170000u;
      if (type == 0 || type == 0100000u) return Kind::File;
      if (type == 0040000u) return Kind::Folder;
      if (type == 0120000u) return Kind::Link;
      return Kind::Special;
    }
    case ZIP_OPSYS_DOS:
    case ZIP_OPSYS_WINDOWS_NTFS:
    case ZIP_OPSYS_VFAT:
      if (attributes & 0x400u) return Kind::Link;  // a reparse point
      if (attributes & 0x10u) return Kind::Folder;
      return Kind::File;
    default:
      return Kind::File;
  }
}

class LibzipEntryReader : public ZipEntryReader {
 public:
  explicit LibzipEntryReader(zip_file_t* file) : file_(file) {}
  ~LibzipEntryReader() override { zip_fclose(file_); }
  bool Read(char* buffer, std::size_t size, std::size_t& got, std::string& error) override {
    const zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0) {
      zip_error_t* e = zip_file_get_error(file_);
      error = zip_error_code_zip(e) == ZIP_ER_CRC
                  ? "Its CRC does not match its bytes: the archive is damaged."
                  : "It could not be read: " + ErrorText(e);
      return false;
    }
    got = static_cast<std::size_t>(n);
    return true;
  }

 private:
  zip_file_t* file_;
};

class LibzipReader : public ZipReader {
 public:
  explicit LibzipReader(zip_t* archive) : archive_(archive) {}
  ~LibzipReader() override { zip_discard(archive_); }
  bool Load(std::string& error) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const auto index = static_cast<zip_uint64_t>(i);
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(archive_, index, 0, &st) != 0) {
        error = ErrorText(zip_get_error(archive_));
        return false;
      }
      ZipEntryFacts facts;
      facts.name = st.name ? st.name : "";
      facts.size = st.size;
      facts.compressedSize = st.comp_size;
      facts.crc = st.crc;
      facts.method = st.comp_method == ZIP_CM_STORE     ? ZipEntryFacts::Method::Stored
                     : st.comp_method == ZIP_CM_DEFLATE ? ZipEntryFacts::Method::Deflated
                                                        : ZipEntryFacts::Method::Other;
      facts.encrypted = st.encryption_method != ZIP_EM_NONE;
      zip_uint8_t system = 0;
      zip_uint32_t attributes = 0;
      zip_file_get_external_attributes(archive_, index, 0, &system, &attributes);
      facts.kind = KindOf(system, attributes);
      entries_.push_back(std::move(facts));
    }
    return true;
  }
  const std::vector<ZipEntryFacts>& Entries() const override { return entries_; }
  std::unique_ptr<ZipEntryReader> Open(std::size_t index, std::string& error) override {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) {
      error = ErrorText(zip_get_error(archive_));
      return nullptr;
    }
    return std::make_unique<LibzipEntryReader>(file);
  }

 private:
  zip_t* archive_;
  std::vector<ZipEntryFacts> entries_;
};

class LibzipWriter : public ZipWriter {
 public:
  explicit LibzipWriter(zip_t* archive) : archive_(archive) {}
  ~LibzipWriter() override {
    if (archive_) zip_discard(archive_);
  }
  bool AddFile(const std::string& name, const std::string& path, std::string& error) override {
    return Add(name, zip_source_file(archive_, path.c_str(), 0, -1), error);
  }
  bool AddBytes(const std::string& name, std::string bytes, std::string& error) override {
    buffers_.push_back(std::make_unique<std::string>(std::move(bytes)));
    const std::string& kept = *buffers_.back();
    return Add(name, zip_source_buffer(archive_, kept.data(), kept.size(), 0), error);
  }
  bool Finish(std::string& error) override {
    if (zip_close(archive_) != 0) {
      error = ErrorText(zip_get_error(archive_));
      return false;
    }
    archive_ = nullptr;
    return true;
  }

 private:
  bool Add(const std::string& name, zip_source_t* source, std::string& error) {
    if (source == nullptr) {
      error = ErrorText(zip_get_error(archive_));
      return false;
    }
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      error = ErrorText(zip_get_error(archive_));
      return false;
    }
    // Plain files with ordinary permissions, whichever system unpacks them.
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, 0100644u << 16) != 0) {
      error = ErrorText(zip_get_error(archive_));
      return false;
    }
    return true;
  }
  zip_t* archive_;
  std::vector<std::unique_ptr<std::string>> buffers_;
};

class Libzip : public ZipLibrary {
 public:
  std::unique_ptr<ZipReader> OpenReader(const std::string& path, std::size_t maxEntries,
                                        std::string& error) override {
    int code = 0;
    // The count first, from the directory alone: the consistency check below reads every
    // entry's local header, which for a crafted archive of millions takes long.
    if (zip_t* counted = zip_open(path.c_str(), ZIP_RDONLY, &code)) {
      const zip_int64_t count = zip_get_num_entries(counted, 0);
      zip_discard(counted);
      if (count < 0 || static_cast<zip_uint64_t>(count) > maxEntries) {
        error = "It holds " + std::to_string(count) + " entries; an archive of profiles holds " +
                "at most " + std::to_string(maxEntries) + ".";
        return nullptr;
      }
    }
    // The consistency check compares each local header with the directory's record of it. It
    // also stops at a name that is there twice without saying which; the archive is then opened
    // without it, so that the entry's own check names it.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (archive == nullptr && code == ZIP_ER_EXISTS) {
      archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    }
    if (archive == nullptr) {
      error = OpenErrorText(code);
      return nullptr;
    }
    auto reader = std::make_unique<LibzipReader>(archive);
    if (!reader->Load(error)) return nullptr;
    return reader;
  }
  std::unique_ptr<ZipWriter> CreateWriter(const std::string& path, std::string& error) override {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
      error = OpenErrorText(code);
      return nullptr;
    }
    return std::make_unique<LibzipWriter>(archive);
  }
};

}  // namespace

ZipLibrary& LinkedLibzip() {
  static Libzip library;
  return library;
}

}  // namespace tdv
