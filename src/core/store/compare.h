// What a Load would change: a profile's copies against the live files, file by file, and the
// profile folders on disk against the page's list.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "paths.h"
#include "platform.h"

namespace tdv {

enum class FileState { Same, Changed, OnlyInProfile, OnlyLive, Neither };

struct FileSide {
  bool present = false;
  std::uint64_t size = 0;
  std::int64_t lastWriteMs = 0;
};

struct FileComparison {
  std::string name;
  FileState state = FileState::Neither;
  FileSide profile, live;
  // Changed with both sides of one size: where the first differing byte is, counted from 0.
  std::optional<std::uint64_t> firstDifference;
  // Why the bytes could not be compared (they count as changed then); empty when they were.
  std::string unreadable;
};

struct ProfileComparison {
  std::string name;
  bool folderExists = false;
  std::vector<FileComparison> files;  // the companion's live files, in their order

  // Loading it would change no live file.
  bool MatchesLive() const;
};

// How far a comparison has got, read by another thread while it runs, and its stop request.
// The first phase looks at every profile's files (done and total count profiles); the second
// reads the bytes of the copies whose size equals the live file's (they count bytes).
struct CompareProgress {
  std::atomic<bool> cancel{false};
  std::atomic<int> phase{1};
  std::atomic<std::uint64_t> done{0}, total{0};
};

// Compares sizes first and reads the bytes only when they agree.
ProfileComparison CompareProfile(Platform& platform, const Companion& row,
                                 std::string_view profile);

struct ListCheck {
  std::vector<std::string> unlisted;  // profile folders on disk that the list lacks, sorted
  std::vector<std::string> missing;   // list entries whose folder is gone, in list order
  // Folders on disk whose names the list could never hold (not usable as profile names, or
  // changed by the settings file's trimming), sorted; the list does not name them either.
  std::vector<std::string> unusable;
};

// Which profile folders and which list entries do not meet.
ListCheck CheckList(Platform& platform, const Companion& row, const std::vector<std::string>& list);

struct ProfilesCompared {
  ListCheck check;
  std::vector<ProfileComparison> listed;    // the list's entries, in list order
  std::vector<ProfileComparison> unlisted;  // check.unlisted, in its order
  bool cancelled = false;                   // stopped on request: the comparisons are unfinished
};

// Every listed and every unlisted profile against the live files, reading each live file once
// (once for every kOpenAtOnce copies of its size, when it is larger than kKeptLiveBytes), every
// copy only as far as its first difference.
ProfilesCompared CompareProfiles(Platform& platform, const Companion& row,
                                 const std::vector<std::string>& list,
                                 CompareProgress* progress = nullptr);

inline constexpr std::size_t kOpenAtOnce = 128;
inline constexpr std::uint64_t kKeptLiveBytes = std::uint64_t{64} << 20;

// Where two files first differ, counted from 0: the size of the shorter one when it is the
// start of the other; nothing when they are the same. Failed: one cannot be read.
FsResult FirstDifference(Platform& platform, const std::string& a, const std::string& b,
                         std::optional<std::uint64_t>& at);

// A file's text for showing it line by line, as UTF-8: UTF-8 or 8-bit text as it is (without a
// byte-order mark), UTF-16 with its byte-order mark decoded. A file holding a NUL byte otherwise
// is binary.
enum class TextKind { Text, Binary, TooLarge, Unreadable };
TextKind ReadText(Platform& platform, const std::string& path, std::size_t limit,
                  std::string& text);

}  // namespace tdv
