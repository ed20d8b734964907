#include "archive.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "live_lock.h"
#include "paths.h"

namespace tdv {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = text.find(by, start);
    parts.push_back(text.substr(start, cut == std::string_view::npos ? cut : cut - start));
    if (cut == std::string_view::npos) return parts;
    start = cut + 1;
  }
}

const Companion* CompanionNamed(std::string_view name) {
  for (const Companion& row : Companions()) {
    if (row.profileFolder == name) return &row;
  }
  return nullptr;
}

bool IsLiveFile(const Companion& row, std::string_view name) {
  return std::find(row.liveFiles.begin(), row.liveFiles.end(), name) != row.liveFiles.end();
}

// A profile name an import can make: archives meet the rules for new names on every system, so
// one written on Linux never makes a profile that Windows would store under another name.
bool IsArchivableName(std::string_view name) {
  return NewNameReason(name).empty();
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  // The operations run on one thread, so the library's shared result is safe to use.
  const std::tm* parts = std::gmtime(&now);
  std::array<char, 32> text{};
  if (parts == nullptr) return {};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", parts);
  return text.data();
}

// What is wrong with an entry's name and kind, or nothing. Only the manifest and
// "<Companion>/<profile>/<file>" with one of the companion's own file names are taken.
std::optional<std::string> NameFault(const ZipEntryFacts& entry) {
  using Kind = ZipEntryFacts::Kind;
  if (entry.kind == Kind::Link) return "It is a symbolic link.";
  if (entry.kind == Kind::Special) return "It is a device or a pipe, not a file.";
  const std::string_view name = entry.name;
  if (entry.kind == Kind::Folder || (!name.empty() && name.back() == '/')) {
    return "It is a folder; the archive may hold files only.";
  }
  if (name == kArchiveManifestName) return std::nullopt;
  if (name.empty()) return "It has no name.";
  if (name.find('\\') != std::string_view::npos) return "Its name holds a backslash.";
  if (name.front() == '/' || (name.size() > 1 && name[1] == ':')) {
    return "Its name is an absolute path.";
  }
  if (name.find('\0') != std::string_view::npos) return "Its name holds a NUL character.";
  const auto parts = Split(name, '/');
  for (std::string_view part : parts) {
    if (part == "." || part == ".." || part.empty()) {
      return "Its name leads out of its folder or holds an empty folder name.";
    }
  }
  if (parts.size() != 3) {
    return "Its name is not of the form <companion>/<profile>/<file>.";
  }
  const Companion* row = CompanionNamed(parts[0]);
  if (row == nullptr) return "It names no companion of this program.";
  if (!IsArchivableName(parts[1])) {
    return "The profile's name is not usable: " + NewNameReason(parts[1]) + ".";
  }
  if (!IsLiveFile(*row, parts[2])) {
    return "It is not one of the files " + std::string(row->caption) + " keeps.";
  }
  return std::nullopt;
}

std::optional<std::string> ContentFault(const ZipEntryFacts& entry, std::uint64_t limit) {
  if (entry.encrypted) return "It is encrypted.";
  if (entry.method == ZipEntryFacts::Method::Other) {
    return "It is compressed with a method other than deflate.";
  }
  if (entry.size > limit) return "It is larger than the limit of a file in an archive.";
  if (entry.size > kRatioFreeBytes &&
      entry.size / kMaxInflateRatio > std::max<std::uint64_t>(entry.compressedSize, 1)) {
    return "It would inflate to more than " + std::to_string(kMaxInflateRatio) +
           " times its size in the archive, as a zip bomb does.";
  }
  return std::nullopt;
}

// Streams one entry through the checks, to `out` when given. The refusal's reason, or nothing.
std::optional<std::string> StreamEntry(ArchiveTools& tools, ZipReader& zip, std::size_t index,
                                       std::uint64_t limit, std::ostream* out, std::string* bytes,
                                       std::string* sha256) {
  const ZipEntryFacts& facts = zip.Entries()[index];
  std::string error;
  const auto reader = zip.Open(index, error);
  if (!reader) return "It could not be read: " + error;
  const auto hash = sha256 ? tools.sha256() : nullptr;
  std::vector<char> buffer(kChunk);
  std::uint64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    if (!reader->Read(buffer.data(), buffer.size(), got, error)) return error;
    if (got == 0) break;
    total += got;
    if (total > facts.size || total > limit) {
      return "It holds more bytes than the archive's directory declares.";
    }
    if (total > kRatioFreeBytes &&
        total / kMaxInflateRatio > std::max<std::uint64_t>(facts.compressedSize, 1)) {
      return "It inflates to more than " + std::to_string(kMaxInflateRatio) +
             " times its size in the archive, as a zip bomb does.";
    }
    if (hash) hash->Add(buffer.data(), got);
    if (bytes) bytes->append(buffer.data(), got);
    if (out && !out->write(buffer.data(), static_cast<std::streamsize>(got))) {
      return "It could not be written to the temporary folder.";
    }
  }
  if (total != facts.size) return "It holds fewer bytes than the archive's directory declares.";
  if (hash) *sha256 = hash->Hex();
  return std::nullopt;
}

bool ParseSize(std::string_view text, std::uint64_t& size) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
  return ec == std::errc() && end == text.data() + text.size();
}

bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::uint64_t ArchiveProfile::Bytes() const {
  std::uint64_t total = 0;
  for (const ArchiveFile& file : files) total += file.size;
  return total;
}

std::string ArchiveEntryName(const Companion& row, std::string_view profile,
                             std::string_view file) {
  std::string name(row.profileFolder);
  name.append(1, '/').append(profile).append(1, '/').append(file);
  return name;
}

std::string ArchiveFileName(std::string_view profile) {
  return std::string(profile) + std::string(kArchiveExtension);
}

std::string ImportRefusalNotice(const std::string& archivePath, const ArchiveRefusal& refusal) {
  return "The archive was not imported, and nothing was changed:\n\n" + archivePath + "\n\n" +
         refusal.entry + "\n    " + refusal.reason;
}

std::string ExportRefusalNotice(const std::string& archivePath, const ArchiveRefusal& refusal) {
  return "The archive was not written:\n\n" + archivePath + "\n\n" + refusal.entry + "\n    " +
         refusal.reason;
}

std::string FormatArchiveManifest(const ArchiveContents& contents) {
  std::string text(kArchiveFormatLine);
  text += "\nprogram\t" + contents.program + "\nversion\t" + contents.version + "\ndate\t" +
          contents.date + "\n";
  for (const ArchiveProfile& profile : contents.profiles) {
    text += "profile\t" + std::string(profile.row->caption) + "\t" + profile.name + "\n";
    for (const ArchiveFile& file : profile.files) {
      text += "file\t" + file.name + "\t" + std::to_string(file.size) + "\t" + file.sha256 + "\n";
    }
  }
  return text;
}

std::optional<ArchiveContents> ParseArchiveManifest(std::string_view text, std::string& error) {
  ArchiveContents contents;
  const auto lines = Split(text, '\n');
  if (lines.empty() || lines.front() != kArchiveFormatLine) {
    error = "It is not the manifest of an archive of this program.";
    return std::nullopt;
  }
  std::set<std::pair<const Companion*, std::string>> seen;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.empty()) continue;
    const auto fields = Split(line, '\t');
    const std::string where = "Line " + std::to_string(i + 1) + " of the manifest ";
    const auto fault = [&](const std::string& why) {
      error = where + why;
      return std::nullopt;
    };
    if (fields[0] == "program" && fields.size() == 2) {
      contents.program = fields[1];
    } else if (fields[0] == "version" && fields.size() == 2) {
      contents.version = fields[1];
    } else if (fields[0] == "date" && fields.size() == 2) {
      contents.date = fields[1];
    } else if (fields[0] == "profile" && fields.size() == 3) {
      const Companion* row = CompanionNamed(fields[1]);
      if (row == nullptr) return fault("names no companion of this program.");
      if (!IsArchivableName(fields[2])) {
        return fault("names a profile whose name is not usable: " + NewNameReason(fields[2]) + ".");
      }
      if (!seen.insert({row, ProfileNameKey(fields[2])}).second) {
        return fault("names a profile a second time.");
      }
      contents.profiles.push_back({row, std::string(fields[2]), {}});
    } else if (fields[0] == "file" && fields.size() == 4) {
      if (contents.profiles.empty()) return fault("names a file before any profile.");
      ArchiveProfile& profile = contents.profiles.back();
      ArchiveFile file{std::string(fields[1]), 0, std::string(fields[3])};
      if (!IsLiveFile(*profile.row, file.name)) {
        return fault("names a file that is not one of " + std::string(profile.row->caption) +
                     "'s.");
      }
      if (!ParseSize(fields[2], file.size) || !IsSha256Hex(file.sha256)) {
        return fault("holds no size or no SHA-256 checksum.");
      }
      for (const ArchiveFile& other : profile.files) {
        if (other.name == file.name) return fault("names a file a second time.");
      }
      profile.files.push_back(std::move(file));
    } else {
      return fault("is not understood.");
    }
  }
  for (const ArchiveProfile& profile : contents.profiles) {
    if (profile.files.empty()) {
      error = "The manifest lists the profile '" + profile.name + "' without any file.";
      return std::nullopt;
    }
  }
  return contents;
}

std::optional<ArchiveRefusal> ExportProfiles(ArchiveTools& tools,
                                             const std::vector<ExportItem>& items,
                                             const std::string& archivePath,
                                             ArchiveContents* exported) {
  Platform& fs = tools.platform;
  const PathBuilder paths(fs.UserAppDataFolder());
  // No operation of another copy changes the copies between their checksum and their packing.
  std::unique_ptr<HeldLock> held;
  const std::string lockPath = LiveLockPath(fs, paths.LiveFolder());
  if (const FsResult locked = HoldLiveLock(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
    return ArchiveRefusal{lockPath, locked.busy
                                        ? "Another copy of Tarnwick Dornvale is working on "
                                          "the profiles. Try again in a moment."
                                        : "The lock file could not be used: " + locked.reason};
  }
  ArchiveContents contents;
  contents.program = "Tarnwick Dornvale";
  contents.version = tools.version;
  contents.date = UtcNow();
  std::vector<std::pair<std::string, std::string>> entries;  // entry name, file path
  for (const ExportItem& item : items) {
    if (!IsUsableProfileName(item.profile)) continue;
    ArchiveProfile profile{item.row, item.profile, {}};
    for (std::string_view name : item.row->liveFiles) {
      const std::string path = paths.ProfileFile(*item.row, item.profile, name);
      std::unique_ptr<FileReader> reader;
      const FsResult opened = fs.OpenForReading(path, reader);
      if (opened.kind == FsResult::Kind::NotFound) continue;
      if (!opened.ok()) return ArchiveRefusal{path, "Could not be read: " + opened.reason};
      const auto hash = tools.sha256();
      std::vector<char> buffer(kChunk);
      std::uint64_t size = 0;
      for (;;) {
        std::size_t got = 0;
        if (const FsResult read = reader->Read(buffer.data(), buffer.size(), got); !read.ok()) {
          return ArchiveRefusal{path, "Could not be read: " + read.reason};
        }
        if (got == 0) break;
        size += got;
        hash->Add(buffer.data(), got);
      }
      if (size > kMaxArchiveFileBytes) {
        return ArchiveRefusal{path, "It is larger than the limit of a file in an archive."};
      }
      profile.files.push_back({std::string(name), size, hash->Hex()});
      entries.emplace_back(ArchiveEntryName(*item.row, item.profile, name), path);
    }
    if (!profile.files.empty()) contents.profiles.push_back(std::move(profile));
  }
  if (contents.profiles.empty()) {
    return ArchiveRefusal{archivePath, "There is no profile with files to export."};
  }
  if (entries.size() + 1 > kMaxArchiveEntries) {
    return ArchiveRefusal{archivePath, "The profiles hold " + std::to_string(entries.size()) +
                                           " files; an archive holds at most " +
                                           std::to_string(kMaxArchiveEntries - 1) + "."};
  }
  std::string error;
  auto writer = tools.zip.CreateWriter(archivePath, error);
  if (!writer) return ArchiveRefusal{archivePath, error};
  if (!writer->AddBytes(std::string(kArchiveManifestName), FormatArchiveManifest(contents),
                        error)) {
    return ArchiveRefusal{std::string(kArchiveManifestName), error};
  }
  for (const auto& [entry, path] : entries) {
    if (!writer->AddFile(entry, path, error)) return ArchiveRefusal{path, error};
  }
  if (!writer->Finish(error)) return ArchiveRefusal{archivePath, error};
  if (exported) *exported = std::move(contents);
  return std::nullopt;
}

std::optional<ArchiveRefusal> ReadArchive(ArchiveTools& tools, const std::string& archivePath,
                                          ArchiveContents& contents) {
  std::string error;
  auto zip = tools.zip.OpenReader(archivePath, kMaxArchiveEntries, error);
  if (!zip) return ArchiveRefusal{archivePath, error};
  const auto& entries = zip->Entries();
  std::map<std::string, std::size_t> byName;
  std::map<std::string, std::string> byFolded;
  std::optional<std::size_t> manifest;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntryFacts& entry = entries[i];
    if (auto fault = NameFault(entry)) return ArchiveRefusal{entry.name, *fault};
    const bool isManifest = entry.name == kArchiveManifestName;
    if (auto fault = ContentFault(entry, isManifest ? kMaxManifestBytes : kMaxArchiveFileBytes)) {
      return ArchiveRefusal{entry.name, *fault};
    }
    if (!byName.emplace(entry.name, i).second) {
      return ArchiveRefusal{entry.name, "It is in the archive twice."};
    }
    if (const auto [it, added] = byFolded.emplace(ProfileNameKey(entry.name), entry.name); !added) {
      return ArchiveRefusal{
          entry.name,
          "Its name differs from that of " + it->second +
              " only in letter case or in how its accents are written; one folder would hold "
              "both."};
    }
    if (isManifest) manifest = i;
  }
  const std::string manifestName(kArchiveManifestName);
  if (!manifest) {
    return ArchiveRefusal{manifestName, "It is missing: this is no archive of Tarnwick Dornvale."};
  }
  std::string text;
  if (auto fault =
          StreamEntry(tools, *zip, *manifest, kMaxManifestBytes, nullptr, &text, nullptr)) {
    return ArchiveRefusal{manifestName, *fault};
  }
  auto parsed = ParseArchiveManifest(text, error);
  if (!parsed) return ArchiveRefusal{manifestName, error};
  std::size_t listed = 0;
  for (const ArchiveProfile& profile : parsed->profiles) {
    for (const ArchiveFile& file : profile.files) {
      const std::string name = ArchiveEntryName(*profile.row, profile.name, file.name);
      const auto it = byName.find(name);
      if (it == byName.end()) {
        return ArchiveRefusal{name, "The manifest lists it, but the archive does not hold it."};
      }
      if (entries[it->second].size != file.size) {
        return ArchiveRefusal{name, "Its size differs from the one the manifest gives."};
      }
      ++listed;
    }
  }
  if (listed + 1 != entries.size()) {
    for (const ZipEntryFacts& entry : entries) {
      if (entry.name == kArchiveManifestName) continue;
      const auto parts = Split(entry.name, '/');
      const bool inManifest =
          std::any_of(parsed->profiles.begin(), parsed->profiles.end(), [&](const auto& p) {
            return p.row->profileFolder == parts[0] && p.name == parts[1] &&
                   std::any_of(p.files.begin(), p.files.end(),
                               [&](const ArchiveFile& f) { return f.name == parts[2]; });
          });
      if (!inManifest) return ArchiveRefusal{entry.name, "The manifest does not list it."};
    }
  }
  contents = std::move(*parsed);
  return std::nullopt;
}

std::optional<ArchiveRefusal> ExtractProfiles(ArchiveTools& tools, const std::string& archivePath,
                                              const ArchiveContents& contents,
                                              const std::vector<std::size_t>& chosen,
                                              const std::string& stagingFolder) {
  Platform& fs = tools.platform;
  std::string error;
  auto zip = tools.zip.OpenReader(archivePath, kMaxArchiveEntries, error);
  if (!zip) return ArchiveRefusal{archivePath, error};
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < zip->Entries().size(); ++i) byName[zip->Entries()[i].name] = i;

  if (const FsResult made = fs.MakeFolderChain(stagingFolder); !made.ok()) {
    return ArchiveRefusal{stagingFolder, "Could not be created: " + made.reason};
  }
  const auto refuse = [&](ArchiveRefusal refusal) {
    fs.RemoveTree(stagingFolder);
    return refusal;
  };
  std::uint64_t total = 0;
  for (std::size_t index : chosen) total += contents.profiles.at(index).Bytes();
  // The files are written twice: into the temporary folder, then into the profiles' folders.
  const PathBuilder paths(fs.UserAppDataFolder());
  for (const std::string& folder : {stagingFolder, paths.LiveFolder()}) {
    if (!fs.FolderExists(folder) || !tools.freeSpace) continue;
    const auto free = tools.freeSpace(folder);
    if (free && *free < total) {
      return refuse({folder, "Its volume has " + std::to_string(*free) +
                                 " bytes free; the profiles need " + std::to_string(total) + "."});
    }
  }
  for (std::size_t place = 0; place < chosen.size(); ++place) {
    const ArchiveProfile& profile = contents.profiles.at(chosen[place]);
    const std::string folder = JoinPath(stagingFolder, std::to_string(place));
    if (const FsResult made = fs.MakeFolder(folder); !made.ok()) {
      return refuse({folder, "Could not be created: " + made.reason});
    }
    for (const ArchiveFile& file : profile.files) {
      const std::string name = ArchiveEntryName(*profile.row, profile.name, file.name);
      const auto it = byName.find(name);
      if (it == byName.end()) return refuse({name, "The archive no longer holds it."});
      std::ofstream out(NativePath(JoinPath(folder, file.name)), std::ios::binary);
      if (!out) return refuse({JoinPath(folder, file.name), "Could not be created."});
      std::string sha256;
      if (auto fault =
              StreamEntry(tools, *zip, it->second, kMaxArchiveFileBytes, &out, nullptr, &sha256)) {
        return refuse({name, *fault});
      }
      out.close();
      if (!out) return refuse({JoinPath(folder, file.name), "Could not be written."});
      if (sha256 != file.sha256) {
        return refuse({name, "Its SHA-256 checksum differs from the one the manifest gives."});
      }
    }
  }
  return std::nullopt;
}

std::string NewStagingFolder(Platform& platform) {
  const std::string local = platform.UserLocalDataFolder();
  if (local.empty()) return {};
  std::random_device random;
  const std::string id = std::to_string(random()) + std::to_string(random());
  return JoinPath(JoinPath(local, kLocalFolderName), "Import-" + id);
}

}  // namespace tdv
