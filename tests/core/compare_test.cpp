#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
#else
      {"a list entry in other letters",
       [](auto&, auto&) {},
       {"WORK"},
       {"same", "same", "same"},
       true,
       {"Work"},
       {"WORK"}},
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

}  // namespace
}  // namespace tdv
