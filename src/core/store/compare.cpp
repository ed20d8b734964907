#include "compare.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "text.h"

namespace tdv {
namespace {

// The stretch read from each file in one step: large enough that the system's calls cost little
// against the bytes, small enough that a cancel request is heard at once.
constexpr std::size_t kPiece = std::size_t{1} << 20;

FileSide Inspect(Platform& platform, const std::string& path) {
  FileSide side;
  FileFacts facts;
  // A folder or anything else that is no regular file fails here, as a missing file does.
  if (platform.InspectFile(path, facts).ok()) {
    side.present = true;
    side.size = facts.size;
    side.lastWriteMs = facts.lastWriteMs;
  }
  return side;
}

// Reads until `size` bytes are in or the file ends.
FsResult ReadFull(FileReader& reader, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    if (FsResult read = reader.Read(buffer + got, size - got, n); !read.ok()) return read;
    if (n == 0) break;
    got += n;
  }
  return FsResult::Success();
}

// Where two stretches of one length first differ; `size` when they do not. The library's memcmp
// does the bulk of the work, fast also in a build without optimisation.
std::size_t Mismatch(const char* a, const char* b, std::size_t size) {
  if (std::memcmp(a, b, size) == 0) return size;
  return static_cast<std::size_t>(std::mismatch(a, a + size, b).first - a);
}

void MarkChanged(FileComparison& file, std::uint64_t at) {
  file.state = FileState::Changed;
  file.firstDifference = at;
}

void MarkUnreadable(FileComparison& file, const FsResult& why) {
  file.state = FileState::Changed;
  file.unreadable = why.reason.empty() ? std::string("It could not be read") : why.reason;
}

// Reads the copy's next stretch against the live file's same stretch; false once the outcome
// is known (a difference, or a copy that could not be read or ended early).
bool SameStretch(FileReader& copy, std::string_view live, std::uint64_t offset,
                 std::vector<char>& scratch, FileComparison& file) {
  std::size_t got = 0;
  if (FsResult read = ReadFull(copy, scratch.data(), live.size(), got); !read.ok()) {
    MarkUnreadable(file, read);
    return false;
  }
  const std::size_t differ = Mismatch(live.data(), scratch.data(), got);
  if (differ != got || got < live.size()) {
    MarkChanged(file, offset + differ);
    return false;
  }
  return true;
}

struct Pending {
  std::string copy;
  FileComparison* file;
};

// The copies of one live file that have its size. Up to kKeptLiveBytes the live file is read
// once into memory and each copy is read after the other; above, up to kOpenAtOnce copies are
// read side by side with it. `cancelled` is set when a stop was asked for.
void CompareBytes(Platform& platform, const std::string& live, std::uint64_t size,
                  const std::vector<Pending>& pending, CompareProgress& progress, bool& cancelled) {
  std::vector<char> scratch(static_cast<std::size_t>(std::min<std::uint64_t>(size, kPiece)));
  const auto stopped = [&] { return cancelled = cancelled || progress.cancel.load(); };
  if (size <= kKeptLiveBytes) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::unique_ptr<FileReader> reader;
    FsResult read = platform.OpenForReading(live, reader);
    std::size_t got = 0;
    if (read.ok()) read = ReadFull(*reader, bytes.data(), bytes.size(), got);
    reader.reset();
    bytes.resize(got);
    for (const Pending& p : pending) {
      if (stopped()) return;
      std::uint64_t offset = 0;
      std::unique_ptr<FileReader> copy;
      if (!read.ok()) {
        MarkUnreadable(*p.file, read);
      } else if (FsResult opened = platform.OpenForReading(p.copy, copy); !opened.ok()) {
        MarkUnreadable(*p.file, opened);
      } else {
        for (; offset < bytes.size(); offset += kPiece) {
          const std::string_view stretch = std::string_view(bytes).substr(offset, kPiece);
          if (!SameStretch(*copy, stretch, offset, scratch, *p.file)) break;
          progress.done += stretch.size();
          if (stopped()) return;
        }
        // The live file got shorter since it was looked at.
        if (p.file->state == FileState::Same && bytes.size() < size) {
          MarkChanged(*p.file, bytes.size());
        }
      }
      progress.done += size - std::min<std::uint64_t>(offset, size);
    }
    return;
  }

  std::vector<char> piece(kPiece);
  for (std::size_t first = 0; first < pending.size(); first += kOpenAtOnce) {
    const std::size_t last = std::min(pending.size(), first + kOpenAtOnce);
    std::unique_ptr<FileReader> reader;
    const FsResult opened = platform.OpenForReading(live, reader);
    struct Open {
      std::unique_ptr<FileReader> reader;
      FileComparison* file;
    };
    std::vector<Open> active;
    for (std::size_t i = first; i < last; ++i) {
      std::unique_ptr<FileReader> copy;
      FsResult copyOpened = opened.ok() ? platform.OpenForReading(pending[i].copy, copy) : opened;
      if (copyOpened.ok()) {
        active.push_back({std::move(copy), pending[i].file});
      } else {
        MarkUnreadable(*pending[i].file, copyOpened);
        progress.done += size;
      }
    }
    std::uint64_t offset = 0;
    while (!active.empty()) {
      if (stopped()) return;
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset));
      std::size_t got = 0;
      const FsResult read = ReadFull(*reader, piece.data(), want, got);
      const std::string_view stretch(piece.data(), got);
      std::erase_if(active, [&](Open& open) {
        const bool going =
            read.ok() && SameStretch(*open.reader, stretch, offset, scratch, *open.file);
        if (!read.ok()) MarkUnreadable(*open.file, read);
        progress.done += going ? got : size - offset;
        return !going;
      });
      offset += got;
      if (got < want) {
        // The live file got shorter since it was looked at.
        for (Open& open : active) {
          MarkChanged(*open.file, offset);
          progress.done += size - offset;
        }
        active.clear();
      }
      if (offset >= size) break;
    }
  }
}

// The profiles named, in their order, each against the live files looked at once.
std::vector<ProfileComparison> CompareMany(Platform& platform, const Companion& row,
                                           const std::vector<std::string>& names,
                                           CompareProgress& progress, bool& cancelled) {
  const PathBuilder paths(platform.UserAppDataFolder());
  std::vector<FileSide> live;
  for (auto name : row.liveFiles) live.push_back(Inspect(platform, paths.LiveFile(name)));

  progress.phase = 1;
  progress.done = 0;
  progress.total = names.size();
  std::vector<ProfileComparison> results(names.size());
  std::vector<std::vector<Pending>> pending(row.liveFiles.size());
  for (std::size_t p = 0; p < names.size(); ++p) {
    if (progress.cancel) {
      cancelled = true;
      return results;
    }
    ProfileComparison& result = results[p];
    const std::string& profile = names[p];
    result.name = profile;
    result.folderExists =
        IsUsableProfileName(profile) && platform.FolderExists(paths.ProfileFolder(row, profile));
    result.files.resize(row.liveFiles.size());
    for (std::size_t i = 0; i < row.liveFiles.size(); ++i) {
      FileComparison& file = result.files[i];
      file.name = std::string(row.liveFiles[i]);
      file.live = live[i];
      const std::string copy = paths.ProfileFile(row, profile, row.liveFiles[i]);
      if (result.folderExists) file.profile = Inspect(platform, copy);
      if (file.profile.present && file.live.present) {
        if (file.profile.size != file.live.size) {
          file.state = FileState::Changed;
        } else {
          file.state = FileState::Same;
          if (file.live.size > 0) pending[i].push_back({copy, &file});
        }
      } else if (file.profile.present) {
        file.state = FileState::OnlyInProfile;
      } else if (file.live.present) {
        file.state = FileState::OnlyLive;
      }
    }
    ++progress.done;
  }

  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < pending.size(); ++i) bytes += live[i].size * pending[i].size();
  progress.done = 0;
  progress.total = bytes;
  progress.phase = 2;
  for (std::size_t i = 0; i < pending.size() && !cancelled; ++i) {
    if (pending[i].empty()) continue;
    CompareBytes(platform, paths.LiveFile(row.liveFiles[i]), live[i].size, pending[i], progress,
                 cancelled);
  }
  return results;
}

}  // namespace

bool ProfileComparison::MatchesLive() const {
  return folderExists && std::all_of(files.begin(), files.end(), [](const FileComparison& f) {
           return f.state == FileState::Same || f.state == FileState::Neither;
         });
}

ProfileComparison CompareProfile(Platform& platform, const Companion& row,
                                 std::string_view profile) {
  CompareProgress progress;
  bool cancelled = false;
  return std::move(CompareMany(platform, row, {std::string(profile)}, progress, cancelled)[0]);
}

ListCheck CheckList(Platform& platform, const Companion& row,
                    const std::vector<std::string>& list) {
  const PathBuilder paths(platform.UserAppDataFolder());
  ListCheck check;
  std::vector<FolderEntry> entries;
  platform.ListFolder(paths.CompanionProfileFolder(row), entries);
  std::unordered_set<std::string> folders;
  for (const FolderEntry& entry : entries) {
    if (entry.folder) folders.insert(entry.name);
  }
  const std::unordered_set<std::string> listed(list.begin(), list.end());
  std::unordered_map<std::string, std::vector<const std::string*>> listedByLetters;
  for (const std::string& name : list) listedByLetters[ProfileNameKey(name)].push_back(&name);

  for (const std::string& folder : folders) {
    if (listed.count(folder) != 0) continue;
    // The settings file trims what it reads: such a name would not survive in the list.
    if (!IsUsableProfileName(folder) || TrimProfileName(folder) != folder) {
      check.unusable.push_back(folder);
      continue;
    }
    // Where the file system ignores letter case, an entry in other letters names this folder
    // (the folder test says so); where it does not, that entry has a folder of its own or none.
    // The names' own folding groups at least what any file system takes as one.
    const auto same = listedByLetters.find(ProfileNameKey(folder));
    const bool named =
        same != listedByLetters.end() &&
        std::any_of(same->second.begin(), same->second.end(), [&](const std::string* name) {
          return folders.count(*name) == 0 && IsUsableProfileName(*name) &&
                 platform.FolderExists(paths.ProfileFolder(row, *name));
        });
    if (!named) check.unlisted.push_back(folder);
  }
  std::sort(check.unlisted.begin(), check.unlisted.end());
  std::sort(check.unusable.begin(), check.unusable.end());
  // An entry whose name is no profile name still has its folder when the listing holds it.
  for (const std::string& name : list) {
    if (folders.count(name) != 0) continue;
    if (!IsUsableProfileName(name) || !platform.FolderExists(paths.ProfileFolder(row, name))) {
      check.missing.push_back(name);
    }
  }
  return check;
}

ProfilesCompared CompareProfiles(Platform& platform, const Companion& row,
                                 const std::vector<std::string>& list, CompareProgress* progress) {
  CompareProgress own;
  CompareProgress& watch = progress != nullptr ? *progress : own;
  ProfilesCompared result;
  result.check = CheckList(platform, row, list);
  std::vector<std::string> names = list;
  names.insert(names.end(), result.check.unlisted.begin(), result.check.unlisted.end());
  std::vector<ProfileComparison> all = CompareMany(platform, row, names, watch, result.cancelled);
  const auto split = all.begin() + static_cast<std::ptrdiff_t>(list.size());
  result.listed.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(split));
  result.unlisted.assign(std::make_move_iterator(split), std::make_move_iterator(all.end()));
  return result;
}

FsResult FirstDifference(Platform& platform, const std::string& a, const std::string& b,
                         std::optional<std::uint64_t>& at) {
  at.reset();
  std::unique_ptr<FileReader> left, right;
  if (FsResult opened = platform.OpenForReading(a, left); !opened.ok()) return opened;
  if (FsResult opened = platform.OpenForReading(b, right); !opened.ok()) return opened;
  std::vector<char> x(kPiece), y(kPiece);
  for (std::uint64_t offset = 0;; offset += kPiece) {
    std::size_t gotX = 0, gotY = 0;
    if (FsResult read = ReadFull(*left, x.data(), kPiece, gotX); !read.ok()) return read;
    if (FsResult read = ReadFull(*right, y.data(), kPiece, gotY); !read.ok()) return read;
    const std::size_t both = std::min(gotX, gotY);
    const auto differ =
        std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(both), y.begin());
    if (differ.first != x.begin() + static_cast<std::ptrdiff_t>(both) || gotX != gotY) {
      at = offset + static_cast<std::uint64_t>(differ.first - x.begin());
      return FsResult::Success();
    }
    if (gotX < kPiece) return FsResult::Success();
  }
}

TextKind ReadText(Platform& platform, const std::string& path, std::size_t limit,
                  std::string& text) {
  text.clear();
  std::unique_ptr<FileReader> reader;
  if (!platform.OpenForReading(path, reader).ok()) return TextKind::Unreadable;
  std::string bytes(limit + 1, '\0');
  std::size_t got = 0;
  if (!ReadFull(*reader, bytes.data(), bytes.size(), got).ok()) return TextKind::Unreadable;
  if (got > limit) return TextKind::TooLarge;
  bytes.resize(got);
  const auto starts = [&](std::string_view mark) { return bytes.rfind(mark, 0) == 0; };
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    const bool little = bytes[0] == '\xFF';
    std::u16string units;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<unsigned char>(bytes[little ? i + 1 : i]);
      units.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    text = Utf16ToUtf8(units);
    return TextKind::Text;
  }
  if (bytes.find('\0') != std::string::npos) return TextKind::Binary;
  text = starts("\xEF\xBB\xBF") ? bytes.substr(3) : std::move(bytes);
  return TextKind::Text;
}

}  // namespace tdv
