// Profiles that travel: an archive (a standard zip, named *.dornvale) that holds the copies of
// one profile or of every profile, and a manifest that says what they are. Export writes one;
// import reads one without trusting a byte of it, and puts its files in place only when every
// check has passed. The zip format itself and the SHA-256 come from the front door (ZipLibrary,
// Sha256Factory), so that this file needs nothing beyond the standard library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "platform.h"

namespace tdv {

inline constexpr std::string_view kArchiveExtension = ".dornvale";
inline constexpr std::string_view kArchiveManifestName = "manifest.txt";
inline constexpr std::string_view kArchiveFormatLine = "Tarnwick Dornvale archive 1";
// A companion's file larger than this is no configuration file: nothing of ours writes one.
inline constexpr std::uint64_t kMaxArchiveFileBytes = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{16} << 20;
// Entries of one archive, the manifest among them: thousands of profiles fit. Export writes no
// more; an archive with more is refused from its directory's count, before any entry is read.
inline constexpr std::size_t kMaxArchiveEntries = 50000;
// Deflate cannot make a stream smaller than about a 1032nd of its bytes (a file of one repeated
// byte), and export writes such files as they are: an entry said to inflate beyond this many
// times its compressed size, once past the first MiB, has a directory that lies, and one that
// inflates so far is built to fill the disk.
inline constexpr std::uint64_t kMaxInflateRatio = 1100;
inline constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{1} << 20;

// One entry as the zip's central directory describes it.
struct ZipEntryFacts {
  std::string name;  // as stored, UTF-8
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::uint32_t crc = 0;
  enum class Method { Stored, Deflated, Other } method = Method::Stored;
  bool encrypted = false;
  // What the entry's attributes make of it: a folder, a symbolic link, a device or pipe.
  enum class Kind { File, Folder, Link, Special } kind = Kind::File;
};

// Reads one entry's bytes, inflated, front to back; the library checks its CRC at the end.
class ZipEntryReader {
 public:
  virtual ~ZipEntryReader() = default;
  // False with `error` set on failure (a CRC mismatch among them); got is 0 at the end.
  virtual bool Read(char* buffer, std::size_t size, std::size_t& got, std::string& error) = 0;
};

class ZipReader {
 public:
  virtual ~ZipReader() = default;
  virtual const std::vector<ZipEntryFacts>& Entries() const = 0;
  virtual std::unique_ptr<ZipEntryReader> Open(std::size_t index, std::string& error) = 0;
};

class ZipWriter {
 public:
  virtual ~ZipWriter() = default;
  // Deflated entries; the file is read when Finish writes the archive.
  virtual bool AddFile(const std::string& name, const std::string& path, std::string& error) = 0;
  virtual bool AddBytes(const std::string& name, std::string bytes, std::string& error) = 0;
  // Writes the archive in one step (beside it, then renamed over it); nothing is left on failure.
  virtual bool Finish(std::string& error) = 0;
};

class ZipLibrary {
 public:
  virtual ~ZipLibrary() = default;
  // Refuses an archive whose directory counts more than maxEntries entries before reading them.
  virtual std::unique_ptr<ZipReader> OpenReader(const std::string& path, std::size_t maxEntries,
                                                std::string& error) = 0;
  virtual std::unique_ptr<ZipWriter> CreateWriter(const std::string& path, std::string& error) = 0;
};

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void Add(const char* bytes, std::size_t size) = 0;
  // Lower-case hexadecimal, 64 digits.
  virtual std::string Hex() = 0;
};
using Sha256Factory = std::function<std::unique_ptr<Sha256>()>;

// What export and import need besides the file system.
struct ArchiveTools {
  Platform& platform;
  ZipLibrary& zip;
  Sha256Factory sha256;
  // Free bytes on the volume that holds an existing folder; nothing when the system cannot tell.
  std::function<std::optional<std::uint64_t>(const std::string& folder)> freeSpace;
  std::string version;  // the program's, for the manifest
};

struct ArchiveFile {
  std::string name;  // one of the companion's live files
  std::uint64_t size = 0;
  std::string sha256;
};

struct ArchiveProfile {
  const Companion* row = nullptr;
  std::string name;
  std::vector<ArchiveFile> files;
  std::uint64_t Bytes() const;
};

struct ArchiveContents {
  std::string program, version, date;
  std::vector<ArchiveProfile> profiles;
};

// Why an archive was not written or not taken: the entry at fault (or the archive's own name)
// and the reason, in the user's words.
struct ArchiveRefusal {
  std::string entry;
  std::string reason;
};
// "<archive> was not imported ... <entry>: <reason>" and that nothing was changed.
std::string ImportRefusalNotice(const std::string& archivePath, const ArchiveRefusal& refusal);
std::string ExportRefusalNotice(const std::string& archivePath, const ArchiveRefusal& refusal);

// Where a profile's file lies in an archive: "<Companion>/<profile>/<file>".
std::string ArchiveEntryName(const Companion& row, std::string_view profile, std::string_view file);
// The archive's file name for one profile: "<profile>.dornvale".
std::string ArchiveFileName(std::string_view profile);

struct ExportItem {
  const Companion* row = nullptr;
  std::string profile;
};

// Writes the copies of the profiles (those whose folder holds any of the companion's files; a
// profile without any is left out) and the manifest. `exported` receives what the archive holds.
// Nothing is left at `archivePath` on failure, and an archive already there stays as it was.
std::optional<ArchiveRefusal> ExportProfiles(ArchiveTools& tools,
                                             const std::vector<ExportItem>& items,
                                             const std::string& archivePath,
                                             ArchiveContents* exported = nullptr);

// Reads the archive's directory and manifest and checks every entry that can be checked without
// inflating it: names, kinds, encryption, compression, sizes, ratios, the manifest's agreement.
std::optional<ArchiveRefusal> ReadArchive(ArchiveTools& tools, const std::string& archivePath,
                                          ArchiveContents& contents);

// Inflates the chosen profiles (indexes into contents.profiles) into `stagingFolder`, one
// subfolder per chosen profile named by its place in `chosen` ("0", "1", ...), checking the free
// space first, then each entry's ratio, size, CRC and checksum as it streams. On a refusal the
// staging folder is removed.
std::optional<ArchiveRefusal> ExtractProfiles(ArchiveTools& tools, const std::string& archivePath,
                                              const ArchiveContents& contents,
                                              const std::vector<std::size_t>& chosen,
                                              const std::string& stagingFolder);

// A folder of its own for one import's files below the local data folder; empty when the
// system names none.
std::string NewStagingFolder(Platform& platform);

// The manifest's text and its reading; exposed for the tests that build hostile archives.
std::string FormatArchiveManifest(const ArchiveContents& contents);
std::optional<ArchiveContents> ParseArchiveManifest(std::string_view text, std::string& error);

}  // namespace tdv
