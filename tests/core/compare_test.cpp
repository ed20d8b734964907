#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "compare.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAreArray;

const char* StateName(FileState state) {
  switch (state) {
    case FileState::Same:
      return "same";
    case FileState::Changed:
      return "changed";
    case FileState::OnlyInProfile:
      return "only in profile";
    case FileState::OnlyLive:
      return "only live";
    case FileState::Neither:
      return "neither";
  }
  return "?";
}

// Trennic's three live files against its profile "Work", and its profile folders against a list.
TEST(Compare, TableOfCases) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& live, const fs::path& work)> change;
    std::vector<std::string> list;
    std::vector<std::string> states;  // Trennic.ini, TrennicProgramConfigs.ini, Brisell.txt
    bool matches;
    std::vector<std::string> unlisted, missing;
  };
  const std::vector<Case> cases = {
      {"same", [](auto&, auto&) {}, {"Work"}, {"same", "same", "same"}, true, {}, {}},
      {"one byte changed, same size",
       [](auto& live, auto&) { WriteFile(live / "Brisell.txt", "live Brisell.tx!"); },
       {"Work"},
       {"same", "same", "changed"},
       false,
       {},
       {}},
      {"only on one side",
       [](auto& live, auto& work) {
         fs::remove(live / "Trennic.ini");
         fs::remove(work / "Brisell.txt");
       },
       {"Work"},
       {"only in profile", "same", "only live"},
       false,
       {},
       {}},
      {"absent on both sides counts as the same",
       [](auto& live, auto& work) {
         fs::remove(live / "Brisell.txt");
         fs::remove(work / "Brisell.txt");
       },
       {"Work"},
       {"same", "same", "neither"},
       true,
       {},
       {}},
      {"a folder on disk not in the list",
       [](auto& live, auto&) {
         fs::create_directories(live / "Profiles" / "Trennic" / "Lost");
         fs::create_directories(live / "Profiles" / "Trennic" / " blank");  // cannot be listed
         WriteFile(live / "Profiles" / "Trennic" / "file.txt", "not a profile");
       },
       {"Work"},
       {"same", "same", "same"},
       true,
       {"Lost"},
       {}},
      {"a list entry without a folder",
       [](auto&, auto&) {},
       {"Gone", "Work", "a\\b"},
       {"same", "same", "same"},
       true,
       {},
       {"Gone", "a\\b"}},
#ifdef _WIN32
      // The file system ignores letter case: the entry names the folder on disk.
      {"a list entry in other letters",
       [](auto&, auto&) {},
       {"WORK"},
       {"same", "same", "same"},
       true,
       {},
       {}},
      {"a list entry in other letters beyond ASCII",
       [](auto& live, auto&) {
         fs::create_directories(live / "Profiles" / "Trennic" / u8"\u00C4rger");
       },
       {"Work", "\xC3\xA4rger"},
       {"same", "same", "same"},
       true,
       {},
       {}},
#else
      {"a list entry in other letters",
       [](auto&, auto&) {},
       {"WORK"},
       {"same", "same", "same"},
       true,
       {"Work"},
       {"WORK"}},
      {"a list entry in other letters beyond ASCII",
       [](auto& live, auto&) {
         fs::create_directories(live / "Profiles" / "Trennic" / u8"\u00C4rger");
       },
       {"Work", "\xC3\xA4rger"},
       {"same", "same", "same"},
       true,
       {"\xC3\x84rger"},
       {"\xC3\xA4rger"}},
#endif
      {"the profile folder itself is gone",
       [](auto&, auto& work) { fs::remove_all(work); },
       {"Work"},
       {"only live", "only live", "only live"},
       false,
       {},
       {"Work"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempPrefix prefix;
    const fs::path live = prefix.LiveFolder();
    const fs::path work = live / "Profiles" / "Trennic" / "Work";
    for (auto f : Companions()[1].liveFiles) {
      WriteFile(live / std::string(f), "live " + std::string(f));
      WriteFile(work / std::string(f), "live " + std::string(f));
    }
    c.change(live, work);
    Platform& platform = NativePlatform();

    const ProfileComparison result = CompareProfile(platform, Companions()[1], "Work");
    std::vector<std::string> states;
    for (const auto& f : result.files) states.push_back(StateName(f.state));
    EXPECT_THAT(states, ElementsAreArray(c.states));
    EXPECT_EQ(result.MatchesLive(), c.matches);
    const ListCheck check = CheckList(platform, Companions()[1], c.list);
    EXPECT_THAT(check.unlisted, ElementsAreArray(c.unlisted));
    EXPECT_THAT(check.missing, ElementsAreArray(c.missing));
  }
}

TEST(Compare, SizesAndTimesOfBothSides) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  WriteFile(live / "Morvand.ini", "live!");
  WriteFile(live / "Profiles" / "Morvand" / "Work" / "Morvand.ini", "old");
  const auto when = fs::last_write_time(live / "Morvand.ini") - std::chrono::hours(24);
  fs::last_write_time(live / "Profiles" / "Morvand" / "Work" / "Morvand.ini", when);
  const auto result = CompareProfile(NativePlatform(), Companions()[2], "Work");
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0].state, FileState::Changed);
  EXPECT_EQ(result.files[0].live.size, 5u);
  EXPECT_EQ(result.files[0].profile.size, 3u);
  EXPECT_NEAR(
      static_cast<double>(result.files[0].live.lastWriteMs - result.files[0].profile.lastWriteMs),
      24.0 * 3600 * 1000, 2000.0);
}

// A file of `size` bytes that holds no blocks on disk where the file system allows it, with one
// byte set where asked.
void SparseFile(const fs::path& path, std::uint64_t size, std::optional<std::uint64_t> setAt = {}) {
  fs::create_directories(path.parent_path());
  { std::ofstream create(path, std::ios::binary); }
  fs::resize_file(path, size);
  if (setAt) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(*setAt));
    out.put('!');
  }
}

// No size is too large to be the same, and a difference is found where it lies, also in a
// stretch that is not the first one read; every copy is read against the one live file.
TEST(Compare, LargeFilesByteForByte) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const fs::path profiles = live / "Profiles" / "Morvand";
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kAt = kGiB / 2 + 12345;
  SparseFile(live / "Morvand.ini", kGiB);
  SparseFile(profiles / "Same" / "Morvand.ini", kGiB);
  SparseFile(profiles / "Late" / "Morvand.ini", kGiB, kAt);
  SparseFile(profiles / "First" / "Morvand.ini", kGiB, 0);
  CompareProgress progress;
  const ProfilesCompared result =
      CompareProfiles(NativePlatform(), Companions()[2], {"Same", "Late", "First"}, &progress);
  ASSERT_FALSE(result.cancelled);
  ASSERT_EQ(result.listed.size(), 3u);
  EXPECT_TRUE(result.listed[0].MatchesLive());
  EXPECT_EQ(result.listed[0].files[0].state, FileState::Same);
  for (const auto& [profile, at] : {std::pair{1, kAt}, std::pair{2, std::uint64_t{0}}}) {
    const FileComparison& f = result.listed[profile].files[0];
    EXPECT_EQ(f.state, FileState::Changed);
    EXPECT_EQ(f.firstDifference, at);
    EXPECT_EQ(f.unreadable, "");
  }
  EXPECT_EQ(progress.done, progress.total);
}

// Small files take the other way: the live file read once into memory.
TEST(Compare, OneByteDifferingInASmallFile) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  WriteFile(live / "Morvand.ini", "abcdef");
  WriteFile(live / "Profiles" / "Morvand" / "A" / "Morvand.ini", "abcdef");
  WriteFile(live / "Profiles" / "Morvand" / "B" / "Morvand.ini", "abcXef");
  const ProfilesCompared result = CompareProfiles(NativePlatform(), Companions()[2], {"A", "B"});
  EXPECT_EQ(result.listed[0].files[0].state, FileState::Same);
  EXPECT_EQ(result.listed[1].files[0].state, FileState::Changed);
  EXPECT_EQ(result.listed[1].files[0].firstDifference, 3u);
  // Files of unequal size: where one ends and the other goes on, or the first differing byte.
  WriteFile(live / "longer", "abcdefgh");
  for (const auto& [other, expected] : {std::pair{"Morvand.ini", 6}, std::pair{"longer", -1}}) {
    std::optional<std::uint64_t> at;
    ASSERT_TRUE(
        FirstDifference(NativePlatform(), (live / "longer").string(), (live / other).string(), at)
            .ok());
    EXPECT_EQ(at, expected < 0 ? std::nullopt : std::optional<std::uint64_t>(expected));
  }
  // A copy that cannot be read is not the same.
  FaultyPlatform faulty;
  faulty.failOpenForReading = true;
  const auto failed = CompareProfiles(faulty, Companions()[2], {"A"});
  EXPECT_EQ(failed.listed[0].files[0].state, FileState::Changed);
  EXPECT_EQ(failed.listed[0].files[0].unreadable, "Injected failure");
}

TEST(Compare, StopsWhenAsked) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  WriteFile(live / "Morvand.ini", "x");
  WriteFile(live / "Profiles" / "Morvand" / "A" / "Morvand.ini", "x");
  CompareProgress progress;
  progress.cancel = true;
  EXPECT_TRUE(CompareProfiles(NativePlatform(), Companions()[2], {"A"}, &progress).cancelled);
}

// Folders whose names the list cannot hold are named as such, and an entry whose name is no
// profile name is not gone while its folder is there.
TEST(Compare, NamesThatAreNoProfileNames) {
  TempPrefix prefix;
  const fs::path profiles = prefix.LiveFolder() / "Profiles" / "Trennic";
  std::vector<std::string> list = {"Work", "Gone"};
  std::vector<std::string> unusable = {" blank"};
  fs::create_directories(profiles / "Work");
  fs::create_directories(profiles / " blank");
#ifndef _WIN32
  // Names that Windows refuses for a folder.
  fs::create_directories(profiles / "a:b");
  fs::create_directories(profiles / "...");
  list.push_back("a:b");
  unusable.push_back("...");
#endif
  const ListCheck check = CheckList(NativePlatform(), Companions()[1], list);
  EXPECT_THAT(check.unlisted, ElementsAreArray(std::vector<std::string>{}));
  EXPECT_THAT(check.missing, ElementsAreArray({"Gone"}));
  EXPECT_THAT(check.unusable, ElementsAreArray(unusable));
}

TEST(Compare, TextOfAFile) {
  TempPrefix prefix;
  const fs::path file = prefix.LiveFolder() / "file";
  struct Case {
    const char* what;
    std::string bytes;
    TextKind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "a=\xC3\xA9\r\n",
       TextKind::Text, "a=\xC3\xA9\r\n"},
      {"UTF-16LE",
       std::string("\xFF\xFE"
                   "a\0=\0\xE9\0",
                   8),
       TextKind::Text, "a=\xC3\xA9"},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0=", 6), TextKind::Text, "a="},
      {"a NUL byte", std::string("ab\0c", 4), TextKind::Binary, ""},
      {"one byte over the limit", std::string(17, 'a'), TextKind::TooLarge, ""},
      {"at the limit", std::string(16, 'a'), TextKind::Text, std::string(16, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.bytes);
    std::string text;
    EXPECT_EQ(ReadText(NativePlatform(), file.string(), 16, text), c.kind);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace tdv
