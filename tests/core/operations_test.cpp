#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "live_lock.h"
#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class Operations : public ::testing::Test {
 protected:
  TempPrefix prefix;
  fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  MemoryPage page;

  fs::path ProfileDir(const Companion& row, const std::string& name) const {
    return live / "Profiles" / std::string(row.profileFolder) / U8(name);
  }
  void WriteLive(const Companion& row, const std::string& tag) {
    for (auto f : row.liveFiles) WriteFile(live / std::string(f), tag + ":" + std::string(f));
  }
  void WriteProfile(const Companion& row, const std::string& name, const std::string& tag) {
    for (auto f : row.liveFiles) {
      WriteFile(ProfileDir(row, name) / std::string(f), tag + ":" + std::string(f));
    }
  }
  std::string Live(std::string_view f) const {
    const fs::path p = live / std::string(f);
    return fs::exists(p) ? ReadFile(p) : "<absent>";
  }
  // Every file below the prefix, so a test can prove that nothing else was touched.
  std::set<std::string> Tree() const {
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(prefix.root())) {
      all.insert(fs::relative(e.path(), prefix.root()).generic_string() +
                 (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
    }
    return all;
  }
};

TEST_F(Operations, SaveNewProfile) {
  WriteLive(Kaleth(), "live");
  fs::remove(live / "KalethMRU.cfg");
  page.items = {"Old"};
  page.SetNameText("Work");
  page.load = page.del = true;

  SaveProfile(Kaleth(), page, ctx);

  EXPECT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "Kaleth.ini"), "live:Kaleth.ini");
  EXPECT_FALSE(fs::exists(ProfileDir(Kaleth(), "Work") / "KalethMRU.cfg"));
  EXPECT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "KalethWindowColumnStates.ini"),
            "live:KalethWindowColumnStates.ini");
  EXPECT_THAT(page.items, ElementsAre("Old", "Work"));
  EXPECT_EQ(page.selected, -1);
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_EQ(page.name, "");
  EXPECT_FALSE(page.save);
  EXPECT_TRUE(page.load && page.del);  // untouched
  EXPECT_THAT(window.captions, ElementsAre("Dornvale", "Tarnwick Dornvale"));
  EXPECT_THAT(window.cursor, ElementsAre(true, false));
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// The folder and file names as the companions and earlier versions of this program know them,
// written out here instead of taken from the product's table, so that a wrong name there fails.
TEST_F(Operations, SaveAndLoadUseTheKnownFolderAndFileNames) {
  struct Case {
    const char* folder;
    std::vector<std::string> files;
  };
  const Case cases[5] = {
      {"Kaleth",
       {"Kaleth.ini", "KalethMRU.cfg", "KalethToolBarSettings.cfg",
        "KalethWindowColumnStates.ini"}},
      {"Trennic", {"Trennic.ini", "TrennicProgramConfigs.ini", "Brisell.txt"}},
      {"Morvand", {"Morvand.ini"}},
      {"Quilby", {"Quilby.ini"}},
      {"Panodrel", {"Panodrel.ini"}},
  };
  const fs::path base = U8(platform.UserAppDataFolder()) / "Tarnwick Kaleth";
  // Quilby's column states are only ever reset: never part of a profile, never touched by a load.
  WriteFile(base / "QuilbyColumnStates.ini", "columns");
  for (int i = 0; i < 5; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.folder);
    for (const auto& f : c.files) WriteFile(base / f, "live:" + f);
    page = MemoryPage();
    page.SetNameText("Work");
    SaveProfile(Companions()[i], page, ctx);
    const fs::path profile = base / "Profiles" / c.folder / "Work";
    std::set<std::string> saved;
    for (const auto& e : fs::directory_iterator(profile)) saved.insert(Utf8(e.path().filename()));
    EXPECT_EQ(saved, std::set<std::string>(c.files.begin(), c.files.end()));

    for (const auto& f : c.files) WriteFile(base / f, "changed");
    page.items = {"Work"};
    page.Pick("Work");
    LoadProfile(Companions()[i], page, ctx);
    for (const auto& f : c.files) EXPECT_EQ(ReadFile(base / f), "live:" + f) << f;
    EXPECT_EQ(page.caption, "Current Profile: Work");
  }
  EXPECT_EQ(ReadFile(base / "QuilbyColumnStates.ini"), "columns");
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, SaveOverExistingProfileKeepsCopiesOfAbsentFiles) {
  WriteProfile(Kaleth(), "Work", "old");
  WriteLive(Kaleth(), "new");
  fs::remove(live / "KalethMRU.cfg");
  page.SetNameText("Work");

  SaveProfile(Kaleth(), page, ctx);

  EXPECT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "Kaleth.ini"), "new:Kaleth.ini");
  EXPECT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "KalethMRU.cfg"), "old:KalethMRU.cfg");
  EXPECT_THAT(page.items, IsEmpty());  // the folder existed: no entry appended
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, SaveRecreatesVanishedFolderWithoutDuplicateEntry) {
  WriteLive(Kaleth(), "live");
  page.items = {"Work"};
  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);
  EXPECT_TRUE(fs::is_directory(ProfileDir(Kaleth(), "Work")));
  EXPECT_THAT(page.items, ElementsAre("Work"));
}

TEST_F(Operations, SaveTrimsBlanksAndControlsFromTheName) {
  WriteLive(Kaleth(), "live");
  page.SetNameText("  Work\t");
  SaveProfile(Kaleth(), page, ctx);
  EXPECT_TRUE(fs::is_directory(ProfileDir(Kaleth(), "Work")));
  EXPECT_THAT(page.items, ElementsAre("Work"));
  EXPECT_EQ(page.caption, "Current Profile: Work");
}

TEST_F(Operations, HostileNamesNeverWriteAnywhere) {
  WriteLive(Kaleth(), "live");
  // Each name with the rule it breaks, as the notice names it.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"..", "it has no character other than dots and spaces"},
      {".", "it has no character other than dots and spaces"},
      {"   ", "it has no character other than dots and spaces"},
      {"a\\b", "it contains the character '\\'"},
      {"a/b", "it contains the character '/'"},
      {"a\tb", "it contains a control character (code 9)"},
      {"../../etc", "it contains the character '/'"},
      {"..\\..\\x", "it contains the character '\\'"},
      {"a:b", "it contains the character ':'"},
      {"x|y", "it contains the character '|'"},
      {"\"q\"", "it contains the character '\"'"},
      {"a\nb", "it contains a control character (code 10)"},
      {"a\x1Fz", "it contains a control character (code 31)"},
      {"a\x7Fz", "it contains a control character (code 127)"},
      {"a\xC2\x80z", "it contains a control character (code 128)"},
      {"\xC2\x9Fz", "it contains a control character (code 159)"},
      {"Work.", "it ends with a dot, which Windows drops from a folder's name"},
      {"con.txt", "Windows keeps the name CON for a device"},
      {"\xE3\x80\x80\xE2\x80\x8B", "it shows as blank: it has only spaces or invisible characters"},
      {std::string(51, 'x'), "it is longer than 50 characters"},
      {"bad\xFF", "it is not valid UTF-8 text"},
  };
  const auto before = Tree();
  for (const auto& [name, reason] : names) {
    SCOPED_TRACE(name);
    dialogs.notices.clear();
    window.captions.clear();
    page.caption = "Current Profile: Keep";
    page.SetNameText(name);
    SaveProfile(Kaleth(), page, ctx);
    EXPECT_THAT(dialogs.notices, ElementsAre("This name cannot be used for a profile: " + reason +
                                             ".\n\n" + std::string(kProfileNameRule)));
    EXPECT_THAT(window.captions, IsEmpty());
    EXPECT_EQ(page.caption, "Current Profile: Keep");
    EXPECT_EQ(page.name, name);
    EXPECT_THAT(page.items, IsEmpty());
  }
  EXPECT_EQ(Tree(), before);
}

// Another spelling of a profile that is there, in the list or only as a folder, is refused as that
// profile; the profile's own name saves over it, even a name from before the rules.
TEST_F(Operations, SaveRefusesAnotherSpellingOfAProfileThatIsThere) {
  WriteLive(Kaleth(), "live");
  const std::string upper = "\xC3\x84rger";  // Ärger
  const std::string old(60, 'x');
  for (const std::string& name : {upper, old, std::string("Lost")}) {
    WriteProfile(Kaleth(), name, "prof");
  }
  page.items = {upper, old};
  const auto folders = [&] {
    std::size_t count = 0;
    for (const auto& e : fs::directory_iterator(live / "Profiles" / "Kaleth"))
      count += e.is_directory();
    return count;
  };
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"\xC3\xA4rger", upper}, {"A\xCC\x88RGER", upper}, {"LOST", "Lost"}};
  for (const auto& [name, existing] : refused) {
    SCOPED_TRACE(name);
    dialogs.notices.clear();
    page.SetNameText(name);
    EXPECT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::NoSuchProfile);
    EXPECT_THAT(dialogs.notices, ElementsAre(SameProfileNotice(name, existing)));
  }
  EXPECT_EQ(folders(), 3u);
  EXPECT_THAT(page.items, ElementsAre(upper, old));
  for (const std::string& name : {upper, old}) {
    page.SetNameText(name);
    EXPECT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::Done);
    EXPECT_EQ(ReadFile(ProfileDir(Kaleth(), name) / "Kaleth.ini"), "live:Kaleth.ini");
  }
  EXPECT_THAT(page.items, ElementsAre(upper, old));
}

TEST_F(Operations, UnusualButUsableNamesStayInsideTheCompanionFolder) {
  WriteLive(Morvand(), "live");
  const std::vector<std::string> names = {std::string(50, 'x'), "\xF0\x9F\x98\x80 Smile", "...a",
                                          // The letters next to the C1 block are ordinary ones.
                                          "\xC2\xA0z\xC2\xA9", "\xC3\x80\xC4\x9F", "CONSOLE",
                                          "con-txt"};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    page.SetNameText(name);
    SaveProfile(Morvand(), page, ctx);
    EXPECT_EQ(ReadFile(ProfileDir(Morvand(), name) / "Morvand.ini"), "live:Morvand.ini");
  }
  std::size_t profiles = 0;
  for (const auto& e : fs::directory_iterator(live / "Profiles" / "Morvand")) {
    EXPECT_TRUE(e.is_directory());
    ++profiles;
  }
  EXPECT_EQ(profiles, names.size());
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, CompanionRunningRefusesSaveLoadAndReset) {
  using Op = OperationResult (*)(const Companion&, ProfilePage&, OperationContext&);
  WriteLive(Kaleth(), "live");
  WriteProfile(Kaleth(), "Work", "prof");
  platform.processes = {"C:\\Program Files\\Kaleth\\Kaleth.exe", "kaleth.exe"};
  page.items = {"Work"};
  page.Pick("Work");
  page.SetNameText("Other");
  const auto before = Tree();
  for (Op op : {Op{&SaveProfile}, Op{&LoadProfile}, Op{&ResetConfig}}) {
    window.captions.clear();
    dialogs.notices.clear();
    op(Kaleth(), page, ctx);
    EXPECT_THAT(dialogs.notices, ElementsAre("Close Kaleth First"));
    EXPECT_THAT(dialogs.warnings, IsEmpty());
    // The caption is back before the notice shows, and set once more after it closes.
    EXPECT_THAT(window.captions, ElementsAre("Dornvale", "Tarnwick Dornvale", "Tarnwick Dornvale"));
  }
  EXPECT_THAT(window.cursor, IsEmpty());
  EXPECT_EQ(Tree(), before);
  EXPECT_EQ(page.caption, "");
  EXPECT_EQ(page.name, "Other");
  EXPECT_THAT(page.items, ElementsAre("Work"));
}

TEST_F(Operations, ProcessNameMustMatchExactly) {
  for (const char* other : {"kaleth.exe", "XKaleth.exe", "Kaleth.exe.bak", "Kaleth"}) {
    platform.processes = {other};
    EXPECT_FALSE(IsProcessRunning(platform, "Kaleth.exe")) << other;
  }
  platform.processes = {"init", "/usr/bin/Kaleth.exe", "Kaleth.exe"};
  EXPECT_TRUE(IsProcessRunning(platform, "Kaleth.exe"));
}

TEST_F(Operations, LoadReplacesLiveFilesFromTheListEntry) {
  WriteLive(Kaleth(), "live");
  WriteProfile(Kaleth(), "Work", "prof");
  fs::remove(ProfileDir(Kaleth(), "Work") / "KalethMRU.cfg");
  page.items = {"Work"};
  page.Pick("Work");
  page.SetNameText("Edited");  // the list entry counts, not the name field
  page.load = true;

  LoadProfile(Kaleth(), page, ctx);

  EXPECT_EQ(Live("Kaleth.ini"), "prof:Kaleth.ini");
  EXPECT_EQ(Live("KalethMRU.cfg"), "<absent>");
  EXPECT_EQ(Live("KalethToolBarSettings.cfg"), "prof:KalethToolBarSettings.cfg");
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_FALSE(page.load);
  EXPECT_TRUE(page.reset);
  EXPECT_EQ(page.name, "Edited");
  EXPECT_THAT(window.captions, ElementsAre("Dornvale", "Tarnwick Dornvale"));
  EXPECT_THAT(window.cursor, ElementsAre(true, false));
}

TEST_F(Operations, LoadOfMissingOrUnusableProfileTouchesNothing) {
  WriteLive(Kaleth(), "live");
  // The lock file that every operation takes is made once and holds nothing.
  WriteFile(U8(LiveLockPath(platform, Utf8(live))), "");
  fs::create_directories(live / "Profiles" / "Kaleth" / "...");
  for (const std::string entry : {"Gone", "...", "a\\b", ""}) {
    SCOPED_TRACE(entry);
    const auto before = Tree();
    page.items = {entry};
    page.selected = entry.empty() ? -1 : 0;
    page.caption = "Current Profile: Keep";
    page.load = true;
    page.reset = false;
    LoadProfile(Kaleth(), page, ctx);
    EXPECT_EQ(Tree(), before);
    EXPECT_EQ(page.caption, "Current Profile: Keep");
    EXPECT_FALSE(page.load);
    EXPECT_TRUE(page.reset);
    EXPECT_THAT(page.items, ElementsAre(entry));
  }
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, ResetDeletesLiveFilesAfterYes) {
  WriteLive(Trennic(), "live");
  WriteLive(Quilby(), "live");
  WriteFile(live / "QuilbyColumnStates.ini", "columns");
  WriteProfile(Trennic(), "Work", "prof");
  page.caption = "Current Profile: Work";
  page.reset = true;

  dialogs.answers = {false};
  ResetConfig(Trennic(), page, ctx);
  EXPECT_EQ(Live("Trennic.ini"), "live:Trennic.ini");
  EXPECT_TRUE(page.reset);
  EXPECT_THAT(window.cursor, IsEmpty());
  EXPECT_THAT(window.captions, ElementsAre("Dornvale", "Tarnwick Dornvale"));

  ResetConfig(Trennic(), page, ctx);
  for (auto f : Trennic().liveFiles) EXPECT_EQ(Live(f), "<absent>");
  EXPECT_TRUE(fs::exists(ProfileDir(Trennic(), "Work") / "Trennic.ini"));
  EXPECT_EQ(page.caption, "");
  EXPECT_FALSE(page.reset);
  EXPECT_THAT(dialogs.warnings,
              ElementsAre(std::string(kResetQuestion), std::string(kResetQuestion)));
  EXPECT_EQ(dialogs.warnings[0], "Are you sure you want to reset current configuration ? ");

  ResetConfig(Quilby(), page, ctx);
  EXPECT_EQ(Live("Quilby.ini"), "<absent>");
  EXPECT_EQ(Live("QuilbyColumnStates.ini"), "<absent>");
  ResetConfig(Quilby(), page, ctx);  // nothing left to delete: still no message
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, DeleteProfile) {
  WriteProfile(Kaleth(), "Work", "prof");
  WriteFile(ProfileDir(Kaleth(), "Work") / "sub" / "deep.txt", "x");
  page.items = {"Work", "Gone", "a\\b"};
  page.caption = "Current Profile: Work";
  page.SetNameText("Work");

  // No: nothing changes, not even the cursor.
  page.Pick("Work");
  page.load = page.del = true;
  dialogs.answers = {false};
  DeleteProfile(Kaleth(), page, ctx);
  EXPECT_TRUE(fs::exists(ProfileDir(Kaleth(), "Work")));
  EXPECT_TRUE(page.load && page.del);
  EXPECT_THAT(window.cursor, IsEmpty());

  for (const std::string entry : {"Work", "Gone", "a\\b"}) {
    SCOPED_TRACE(entry);
    page.Pick(entry);
    page.load = page.del = true;
    DeleteProfile(Kaleth(), page, ctx);
    EXPECT_FALSE(page.load || page.del);
    EXPECT_EQ(page.selected, -1);
  }
  EXPECT_FALSE(fs::exists(ProfileDir(Kaleth(), "Work")));
  EXPECT_TRUE(fs::exists(live / "Profiles" / "Kaleth"));
  EXPECT_THAT(page.items, IsEmpty());
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_EQ(page.name, "Work");
  EXPECT_THAT(dialogs.warnings.back(), "Are you sure you want to delete selected profile ? ");
  EXPECT_THAT(window.captions, IsEmpty());
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

TEST_F(Operations, DeleteNeverFollowsALinkOutOfTheProfile) {
  const fs::path outside = prefix.root() / "outside";
  WriteFile(outside / "keep.txt", "keep");
  WriteProfile(Kaleth(), "Work", "prof");
  std::error_code linkError;
  fs::create_directory_symlink(outside, ProfileDir(Kaleth(), "Work") / "link", linkError);
  if (linkError) GTEST_SKIP() << "this system makes no folder links: " << linkError.message();
  page.items = {"Work"};
  page.Pick("Work");
  DeleteProfile(Kaleth(), page, ctx);
  EXPECT_FALSE(fs::exists(ProfileDir(Kaleth(), "Work")));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

TEST_F(Operations, SaveWithoutLiveFolderReportsAndAppendsNothing) {
  fs::remove_all(live);
  page.SetNameText("Work");
  // A Save that could make nothing was not done: no entry claims it, and Undo has nothing to do.
  EXPECT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::NotDone);
  EXPECT_THAT(page.items, IsEmpty());
  EXPECT_EQ(page.caption, "");
  EXPECT_EQ(page.name, "Work");
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_THAT(dialogs.notices[0],
              HasSubstr("Saving the profile \"Work\" was not done, and nothing was changed"));
  EXPECT_THAT(dialogs.notices[0], HasSubstr("Profiles"));
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
  EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Declined);
}

// The notice names the file that failed and what failed: for a save the live file when it could
// not be read and the profile's copy when it could not be written, for a load the reverse. A
// folder by a file's name can be neither read as a file nor replaced by one.
TEST_F(Operations, FailureNoticeNamesTheFileAndWhetherReadingOrWritingFailed) {
  const fs::path profile = ProfileDir(Kaleth(), "Work");
  struct Case {
    const char* what;
    OperationResult (*run)(const Companion&, ProfilePage&, OperationContext&);
    fs::path failing, other;
    const char* told;
  };
  const Case cases[] = {
      {"save, live file unreadable", &SaveProfile, live / "Kaleth.ini", profile / "Kaleth.ini",
       "Could not be read: "},
      {"save, copy not writable", &SaveProfile, profile / "Kaleth.ini", live / "Kaleth.ini",
       "Could not be written: "},
      {"load, copy unreadable", &LoadProfile, profile / "Kaleth.ini", live / "Kaleth.ini",
       "Could not be read: "},
      {"load, live file not writable", &LoadProfile, live / "Kaleth.ini", profile / "Kaleth.ini",
       "Could not be written: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(live);
    WriteLive(Kaleth(), "live");
    WriteProfile(Kaleth(), "Work", "prof");
    fs::remove(c.failing);
    WriteFile(c.failing / "inside", "x");
    page = MemoryPage();
    page.items = {"Work"};
    page.Pick("Work");
    page.SetNameText("Work");
    dialogs = ScriptedDialogs();
    c.run(Kaleth(), page, ctx);
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_THAT(dialogs.notices[0], HasSubstr(c.failing.string() + "\n    " + c.told));
    EXPECT_THAT(dialogs.notices[0], Not(HasSubstr(c.other.string())));
    EXPECT_EQ(page.caption, "");
  }
}

// Every mutating step of every operation made to fail in turn: the user hears of it once, the
// caption never names a profile that was not written or restored in full, and no file is lost.
TEST_F(Operations, EveryFailingStepIsReportedAndLosesNothing) {
  struct Op {
    const char* name;
    OperationResult (*run)(const Companion&, ProfilePage&, OperationContext&);
    std::string nameField;
  };
  const std::vector<Op> ops = {{"save over", &SaveProfile, "Work"},
                               {"save new", &SaveProfile, "New"},
                               {"load", &LoadProfile, ""},
                               {"reset", &ResetConfig, ""},
                               {"delete", &DeleteProfile, ""}};
  for (const Op& op : ops) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(op.name) + " step " + std::to_string(step));
      fs::remove_all(live);
      // Fewer than the kept number of snapshots, so none is removed: a removal that fails is
      // only untidy and is not reported.
      fs::remove_all(U8(SnapshotsFolder(platform, Kaleth())));
      WriteLive(Kaleth(), "live");
      WriteProfile(Kaleth(), "Work", "prof");
      page = MemoryPage();
      page.items = {"Work"};
      page.Pick("Work");
      page.SetNameText(op.nameField);
      page.caption = "Current Profile: Before";
      dialogs = ScriptedDialogs();
      platform.steps = 0;
      platform.failStep = step;

      const OperationResult result = op.run(Kaleth(), page, ctx);
      if (platform.steps < step) break;  // every step of this operation has had its turn
      // The step's record of itself that could not be removed after it ended is only untidy:
      // the next operation finds it ended and removes it.
      if (dialogs.notices.empty() && result.outcome == Outcome::Done) {
        EXPECT_FALSE(ListSnapshots(platform, Kaleth()).empty());
        continue;
      }

      ASSERT_EQ(dialogs.notices.size(), 1u);
      EXPECT_THAT(dialogs.notices[0], HasSubstr("Injected failure"));
      const std::string snapshots = SnapshotsFolder(platform, Kaleth());
      const bool keeping = dialogs.notices[0].find(snapshots) != std::string::npos;
      EXPECT_TRUE(keeping || dialogs.notices[0].find(live.string()) != std::string::npos)
          << dialogs.notices[0];
      if (keeping) {
        // A snapshot that could not be taken stops the operation before any change.
        EXPECT_THAT(dialogs.notices[0], HasSubstr("nothing was changed"));
        for (auto f : Kaleth().liveFiles) EXPECT_EQ(Live(f), "live:" + std::string(f));
        EXPECT_EQ(page.name, op.nameField);
        std::error_code ignored;  // no folder at all when making it was the step that failed
        for (const auto& e :
             fs::directory_iterator(snapshots, fs::directory_options::none, ignored)) {
          if (e.is_directory()) {
            EXPECT_TRUE(fs::exists(e.path() / "snapshot.txt")) << "left over: " << e.path();
          }
        }
      }
      if (op.run != &ResetConfig) {
        EXPECT_EQ(page.caption, "Current Profile: Before");
      }
      for (auto f : Kaleth().liveFiles) {
        const std::string now = Live(f);
        EXPECT_TRUE(now == "live:" + std::string(f) || now == "prof:" + std::string(f) ||
                    (op.run == &ResetConfig && now == "<absent>"))
            << f << " = " << now;
      }
      for (auto f : Kaleth().liveFiles) {
        const fs::path copy = ProfileDir(Kaleth(), "Work") / std::string(f);
        if (op.run != &DeleteProfile || fs::exists(ProfileDir(Kaleth(), "Work"))) {
          const std::string now = ReadFile(copy);
          EXPECT_TRUE(now == "prof:" + std::string(f) || now == "live:" + std::string(f)) << now;
        }
      }
      const bool newListed = page.ListHolds("New");
      EXPECT_EQ(newListed, fs::is_directory(ProfileDir(Kaleth(), "New")));
      EXPECT_TRUE(page.ListHolds("Work"));
    }
  }
}

// Each operation works out every path from one answer of the platform, however many files and
// snapshots it meets.
TEST_F(Operations, EachOperationAsksForTheUserDataFolderOnce) {
  WriteLive(Kaleth(), "live");
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"Save", [&] { page.SetNameText("Work"), SaveProfile(Kaleth(), page, ctx); }},
      {"Save over", [&] { page.SetNameText("Work"), SaveProfile(Kaleth(), page, ctx); }},
      {"Load", [&] { page.Pick("Work"), LoadProfile(Kaleth(), page, ctx); }},
      {"Reset", [&] { ResetConfig(Kaleth(), page, ctx); }},
      {"Undo", [&] { UndoLastChange(Kaleth(), page, ctx); }},
      {"Delete", [&] { page.Pick("Work"), DeleteProfile(Kaleth(), page, ctx); }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    platform.userFolderAsks = 0;
    step();
    EXPECT_EQ(platform.userFolderAsks, 1);
  }
  EXPECT_THAT(dialogs.notices, IsEmpty());
  EXPECT_THAT(page.items, IsEmpty());
}

}  // namespace
}  // namespace tdv
