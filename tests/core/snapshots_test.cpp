#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using namespace std::string_literals;

const Companion& Kaleth() {
  return Companions()[0];
}
const Companion& Quilby() {
  return Companions()[3];
}

class Snapshots : public ::testing::Test {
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
  void WriteProfile(const Companion& row, const std::string& name, const std::string& tag) {
    for (auto f : row.liveFiles) {
      WriteFile(ProfileDir(row, name) / std::string(f), tag + ":" + std::string(f));
    }
  }
  // Every file of the live folder with its bytes, profiles included.
  std::set<std::string> LiveTree() const {
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(live)) {
      all.insert(fs::relative(e.path(), live).generic_string() +
                 (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
    }
    return all;
  }
  void PickAndLoad(const Companion& row, const std::string& name) {
    if (!page.ListHolds(name)) page.items.push_back(name);
    page.Pick(name);
    LoadProfile(row, page, ctx);
  }
  std::vector<std::string> Labels(const Companion& row) {
    std::vector<std::string> labels;
    for (const auto& s : ListSnapshots(platform, row)) labels.push_back(s.label);
    return labels;
  }
};

TEST_F(Snapshots, LoadThenUndoGivesBackTheLiveFilesByteForByte) {
  for (const Companion* row : {&Kaleth(), &Quilby()}) {
    SCOPED_TRACE(std::string(row->caption));
    const std::string old = "before, with\r\nbinary \0 bytes"s;
    WriteFile(live / std::string(row->mainLiveFile()), old);
    if (!row->resetOnlyFile.empty()) WriteFile(live / std::string(row->resetOnlyFile), "columns");
    // A live file that is absent before the load comes back absent.
    WriteProfile(*row, "Work", "prof");
    page = MemoryPage();
    page.caption = "Current Profile: Home";
    const auto before = LiveTree();

    PickAndLoad(*row, "Work");
    ASSERT_EQ(ReadFile(live / std::string(row->mainLiveFile())),
              "prof:" + std::string(row->mainLiveFile()));
    const auto snapshots = ListSnapshots(platform, *row);
    ASSERT_THAT(snapshots, SizeIs(1));
    EXPECT_EQ(snapshots[0].label, "Load of 'Work'");
    EXPECT_EQ(UndoText(snapshots[0]), "Undo Load of 'Work'");
    EXPECT_EQ(snapshots[0].files[0],
              (SnapshotFile{std::string(row->mainLiveFile()), true, old.size()}));

    UndoLastChange(*row, page, ctx);
    EXPECT_EQ(LiveTree(), before);
    EXPECT_EQ(page.caption, "Current Profile: Home");
    EXPECT_TRUE(page.reset);
    EXPECT_THAT(dialogs.notices, IsEmpty());
  }
}

TEST_F(Snapshots, ResetThenUndoBringsBackEveryFileIncludingTheResetOnlyOne) {
  WriteFile(live / "Quilby.ini", "settings");
  WriteFile(live / "QuilbyColumnStates.ini", "columns");
  page.caption = "Current Profile: Work";
  const auto before = LiveTree();

  ResetConfig(Quilby(), page, ctx);
  EXPECT_FALSE(fs::exists(live / "QuilbyColumnStates.ini"));
  EXPECT_THAT(Labels(Quilby()), ElementsAre("Reset"));

  UndoLastChange(Quilby(), page, ctx);
  EXPECT_EQ(LiveTree(), before);
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_TRUE(page.reset);
}

TEST_F(Snapshots, SaveOverKeepsTheOldCopiesAndRestoringBringsThemBack) {
  WriteProfile(Kaleth(), "Work", "old");
  fs::remove(ProfileDir(Kaleth(), "Work") / "KalethMRU.cfg");
  for (auto f : Kaleth().liveFiles) WriteFile(live / std::string(f), "new:" + std::string(f));
  const auto before = LiveTree();

  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);
  ASSERT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "Kaleth.ini"), "new:Kaleth.ini");
  // A new profile replaces nothing and keeps nothing.
  page.SetNameText("Fresh");
  SaveProfile(Kaleth(), page, ctx);

  const auto snapshots = ListSnapshots(platform, Kaleth());
  ASSERT_THAT(snapshots, SizeIs(1));
  EXPECT_EQ(snapshots[0].label, "Save over 'Work'");
  EXPECT_EQ(snapshots[0].profile, "Work");
  // The profile is deleted meanwhile: restoring its copies brings it back into the list.
  fs::remove_all(ProfileDir(Kaleth(), "Work"));
  page.items = {"Fresh"};
  RestoreSnapshot(Kaleth(), page, ctx, snapshots[0], "Restore");

  fs::remove_all(ProfileDir(Kaleth(), "Fresh"));
  EXPECT_EQ(LiveTree(), before);
  EXPECT_THAT(page.items, ElementsAre("Fresh", "Work"));
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// A kept file is linked to the file it was taken from. Where the operation then fails to replace
// or delete that file, the companion goes on writing it, perhaps in place; the earlier
// configuration must not change with it.
TEST_F(Snapshots, AKeptFileStaysAsItWasWhereTheStepAfterItFailed) {
  struct Case {
    const char* what;
    std::string file;  // the file whose step fails, relative to the live folder
    std::function<void()> run;
    bool injected = true;  // else the step finds nothing to do
  };
  const std::vector<Case> cases = {
      {"Load, copy fails", "Kaleth.ini", [this] { PickAndLoad(Kaleth(), "Work"); }},
      {"Load, deletion fails", "KalethMRU.cfg", [this] { PickAndLoad(Kaleth(), "Work"); }},
      {"Reset, deletion fails", "Kaleth.ini", [this] { ResetConfig(Kaleth(), page, ctx); }},
      {"Undo, copy fails", "Kaleth.ini", [this] { UndoLastChange(Kaleth(), page, ctx); }},
      // The live file is missing, so the profile's old copy stays where it is.
      {"Save over, nothing to copy", "Profiles/Kaleth/Work/KalethToolBarSettings.cfg",
       [this] {
         page.SetNameText("Work");
         SaveProfile(Kaleth(), page, ctx);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(live);
    fs::remove_all(U8(SnapshotsFolder(platform, Kaleth())));
    WriteFile(live / "Kaleth.ini", "home");
    WriteFile(live / "KalethMRU.cfg", "mru");
    WriteProfile(Kaleth(), "Work", "prof");
    fs::remove(ProfileDir(Kaleth(), "Work") / "KalethMRU.cfg");
    WriteFile(ProfileDir(Kaleth(), "Work") / "KalethToolBarSettings.cfg", "bars");
    page = MemoryPage();
    // Undo finds the profile loaded, so that what it keeps differs from the old live file.
    if (std::string(c.what).starts_with("Undo")) PickAndLoad(Kaleth(), "Work");
    const fs::path file = (live / U8(c.file)).make_preferred();
    const std::string before = ReadFile(file);
    if (c.injected) platform.failPath = Utf8(file);
    dialogs.notices.clear();
    c.run();
    platform.failPath.clear();
    EXPECT_THAT(dialogs.notices, SizeIs(c.injected ? 1 : 0));

    // The companion writes the file that is still there in place.
    {
      std::fstream inPlace(file, std::ios::in | std::ios::out | std::ios::binary);
      inPlace << "written in place";
    }
    ASSERT_EQ(ReadFile(file), "written in place");
    const auto snapshots = ListSnapshots(platform, Kaleth());
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(ReadFile(U8(snapshots.front().folder) / file.filename()), before);
  }
}

TEST_F(Snapshots, UndoTwiceIsARedo) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  page.caption = "Current Profile: Home";
  PickAndLoad(Kaleth(), "Work");
  const auto loaded = LiveTree();

  UndoLastChange(Kaleth(), page, ctx);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "home");
  EXPECT_EQ(UndoText(ListSnapshots(platform, Kaleth()).front()), "Redo Load of 'Work'");

  UndoLastChange(Kaleth(), page, ctx);
  EXPECT_EQ(LiveTree(), loaded);
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_EQ(UndoText(ListSnapshots(platform, Kaleth()).front()), "Undo Load of 'Work'");
  EXPECT_THAT(Labels(Kaleth()),
              ElementsAre("Redo of Load of 'Work'", "Undo of Load of 'Work'", "Load of 'Work'"));
}

TEST_F(Snapshots, TheNewestTenAreKept) {
  WriteFile(live / "Morvand.ini", "live");
  for (int i = 1; i <= 12; ++i) {
    WriteProfile(Companions()[2], "P" + std::to_string(i), "p" + std::to_string(i));
    PickAndLoad(Companions()[2], "P" + std::to_string(i));
  }
  const auto labels = Labels(Companions()[2]);
  ASSERT_THAT(labels, SizeIs(kSnapshotsKept));
  EXPECT_EQ(labels.front(), "Load of 'P12'");
  EXPECT_EQ(labels.back(), "Load of 'P3'");
  std::size_t folders = 0;
  for ([[maybe_unused]] const auto& e :
       fs::directory_iterator(U8(SnapshotsFolder(platform, Companions()[2])))) {
    ++folders;
  }
  EXPECT_EQ(folders, kSnapshotsKept);
  // Other companions keep their own.
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());

  // Restoring the oldest takes a snapshot first, which must not remove the one being restored.
  RestoreSnapshot(Companions()[2], page, ctx, ListSnapshots(platform, Companions()[2]).back(),
                  "Restore");
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "p2:Morvand.ini");
  EXPECT_THAT(dialogs.notices, IsEmpty());
  EXPECT_EQ(Labels(Companions()[2]).front(), "Restore");
}

// Only folders of the snapshot pattern are ever removed, and a folder without a whole manifest
// only once it is old: it may be one that a copy in another session is still taking, or one
// whose manifest was damaged by hand.
TEST_F(Snapshots, RetentionRemovesOnlyOldSnapshotFolders) {
  const Companion& row = Companions()[2];
  const fs::path root = U8(SnapshotsFolder(platform, row));
  WriteFile(live / "Morvand.ini", "live");
  WriteFile(root / "Notes" / "readme.txt", "mine");
  WriteFile(root / "0000001" / "Morvand.ini", "mine");
  WriteFile(prefix.root() / "outside" / "keep.txt", "keep");
  std::error_code linked;
  fs::create_directory_symlink(prefix.root() / "outside", root / "00000000", linked);
  const auto load = [&](int n) {
    WriteProfile(row, "P" + std::to_string(n), "p");
    PickAndLoad(row, "P" + std::to_string(n));
  };

  load(1);
  const fs::path damaged = root / "00000001" / std::string(kSnapshotManifestName);
  const std::string manifest = ReadFile(damaged);
  WriteFile(damaged, manifest.substr(0, manifest.find("\nfile=") + 9));
  WriteFile(root / "00000002" / "Morvand.ini", "being taken");
  load(3);
  EXPECT_TRUE(fs::exists(damaged));
  EXPECT_TRUE(fs::exists(root / "00000002" / "Morvand.ini"));
  EXPECT_THAT(ListSnapshots(platform, row), SizeIs(1));

  for (int n = 4; n <= 13; ++n) load(n);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.insert(Utf8(e.path().filename()));
  std::set<std::string> expected = {"Notes", "0000001"};
  for (int n = 4; n <= 13; ++n)
    expected.insert("000000" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadFile(root / "Notes" / "readme.txt"), "mine");
  // A link among them goes as a link: what it leads to stays.
  EXPECT_EQ(ReadFile(prefix.root() / "outside" / "keep.txt"), "keep");
  EXPECT_THAT(ListSnapshots(platform, row), SizeIs(kSnapshotsKept));
}

// Numbers outgrow their eight digits (here after a folder someone made by hand): the snapshots
// after it are still listed, in the order they were taken, and still age out.
TEST_F(Snapshots, NumbersBeyondEightDigitsKeepTheirOrder) {
  const Companion& row = Companions()[4];
  const fs::path root = U8(SnapshotsFolder(platform, row));
  fs::create_directories(root / "99999998");
  WriteFile(live / "Panodrel.ini", "live");
  for (int n = 1; n <= 12; ++n) {
    WriteProfile(row, "P" + std::to_string(n), "p");
    PickAndLoad(row, "P" + std::to_string(n));
  }
  const auto snapshots = ListSnapshots(platform, row);
  ASSERT_THAT(snapshots, SizeIs(kSnapshotsKept));
  EXPECT_EQ(snapshots.front().id, "100000010");
  EXPECT_EQ(snapshots.front().label, "Load of 'P12'");
  EXPECT_EQ(snapshots.back().id, "100000001");
  EXPECT_FALSE(fs::exists(root / "99999998"));
  EXPECT_FALSE(fs::exists(root / "99999999"));
}

// Root ignores permissions, so the read-only folder and the full disk come from the platform's
// fault injection: here, a local folder the system cannot name and a link that cannot be made.
TEST_F(Snapshots, ASnapshotThatCannotBeTakenStopsTheOperation) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteFile(live / "KalethMRU.cfg", "mru");
  WriteProfile(Kaleth(), "Work", "prof");
  page.caption = "Current Profile: Home";
  page.items = {"Work"};
  page.Pick("Work");
  page.load = true;
  const auto before = LiveTree();

  platform.localFolder = "";
  LoadProfile(Kaleth(), page, ctx);
  platform.localFolder.reset();
  platform.failStep = 3;  // the first file kept, after the two folders
  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);

  EXPECT_EQ(LiveTree(), before);
  EXPECT_EQ(page.caption, "Current Profile: Home");
  EXPECT_TRUE(page.load);
  EXPECT_EQ(page.name, "Work");
  ASSERT_THAT(dialogs.notices, SizeIs(2));
  EXPECT_THAT(dialogs.notices[0], HasSubstr("Loading the profile \"Work\" was not done"));
  EXPECT_THAT(dialogs.notices[0], HasSubstr("does not tell where the local application-data"));
  EXPECT_THAT(dialogs.notices[1], HasSubstr("nothing was changed"));
  EXPECT_THAT(dialogs.notices[1], HasSubstr("Kaleth.ini\n    Injected failure"));
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
}

// A manifest is text anybody may edit: the names in it must never lead the undo out of the
// companion's own files.
TEST_F(Snapshots, AManifestNamesOnlyTheCompanionsOwnFiles) {
  const std::string sep(1, kPathSeparator);
  const fs::path root = U8(SnapshotsFolder(platform, Kaleth()));
  for (const std::string& line : {"absent=.." + sep + "Victim.txt", "absent=Trennic.ini"s,
                                  "file=.." + sep + "Victim.txt|6", "file=Trennic.ini|7"s}) {
    SCOPED_TRACE(line);
    WriteFile(prefix.LiveFolder().parent_path() / "Victim.txt", "victim");
    WriteFile(live / "Trennic.ini", "trennic");
    WriteFile(live / "Kaleth.ini", "kaleth");
    fs::remove_all(root);
    WriteFile(root / "00000001" / "Trennic.ini", "kept");
    WriteFile(
        root / "00000001" / std::string(kSnapshotManifestName),
        "Tarnwick Dornvale earlier configuration 1\ntime=1\nbefore=Reset\nfile=Kaleth.ini|6\n" +
            line + "\n");
    EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
    UndoLastChange(Kaleth(), page, ctx);
    EXPECT_EQ(ReadFile(prefix.LiveFolder().parent_path() / "Victim.txt"), "victim");
    EXPECT_EQ(ReadFile(live / "Trennic.ini"), "trennic");
    EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "kaleth");
  }
}

// A kept file that has gone from its snapshot (deleted by hand) is named as the file that could
// not be read; the live file, kept once more before the restore, stays as it is.
TEST_F(Snapshots, ARestoreNamesTheKeptFileItCouldNotRead) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  PickAndLoad(Kaleth(), "Work");
  const Snapshot loaded = ListSnapshots(platform, Kaleth()).front();
  fs::remove(U8(loaded.folder) / "Kaleth.ini");
  UndoLastChange(Kaleth(), page, ctx);
  ASSERT_THAT(dialogs.notices, SizeIs(1));
  EXPECT_THAT(dialogs.notices[0],
              HasSubstr(Utf8(U8(loaded.folder) / "Kaleth.ini") + "\n    Could not be read: "));
  EXPECT_THAT(dialogs.notices[0], Not(HasSubstr(Utf8(live / "Kaleth.ini"))));
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "prof:Kaleth.ini");
}

// Restoring a deleted profile's copies brings its folder back, but only once what stands there
// now is kept: a restore that cannot keep it leaves no empty profile folder behind.
TEST_F(Snapshots, ARestoreThatCannotKeepTheProfileLeavesNoFolder) {
  WriteFile(live / "Kaleth.ini", "live");
  for (int i = 0; i < 2; ++i) {
    page.SetNameText("Work");
    SaveProfile(Kaleth(), page, ctx);
  }
  const Snapshot saved = ListSnapshots(platform, Kaleth()).front();
  fs::remove_all(ProfileDir(Kaleth(), "Work"));
  platform.localFolder = "";
  RestoreSnapshot(Kaleth(), page, ctx, saved, "Restore");
  ASSERT_THAT(dialogs.notices, SizeIs(1));
  EXPECT_THAT(dialogs.notices[0], HasSubstr("nothing was changed"));
  EXPECT_FALSE(fs::exists(ProfileDir(Kaleth(), "Work")));
}

TEST_F(Snapshots, UndoRefusesWhileTheCompanionRuns) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  PickAndLoad(Kaleth(), "Work");
  platform.processes = {"Kaleth.exe"};
  UndoLastChange(Kaleth(), page, ctx);
  EXPECT_THAT(dialogs.notices, ElementsAre("Close Kaleth First"));
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "prof:Kaleth.ini");
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), SizeIs(1));
}

TEST_F(Snapshots, ManifestsThatAreDamagedAreNotListed) {
  Snapshot s;
  s.takenMs = 1766578745123;
  s.label = "Save over 'a=b|c'";
  s.profile = "a=b|c";
  s.caption = "Current\nProfile";
  s.files = {{"Kaleth.ini", true, 12}, {"KalethMRU.cfg", false, 0}};
  const auto back = ParseManifest(FormatManifest(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->label, s.label);
  EXPECT_EQ(back->profile, s.profile);
  EXPECT_EQ(back->caption, "Current Profile");  // a value stays on its line
  EXPECT_EQ(back->files, s.files);
  EXPECT_EQ(back->takenMs, s.takenMs);
  for (const std::string bad : {"", "other file\ntime=1\n",
                                "Tarnwick Dornvale earlier "
                                "configuration 1\nbefore=x\n"}) {
    EXPECT_FALSE(ParseManifest(bad)) << bad;
  }
  // A folder whose taking was cut short has no manifest: it is not offered for undo.
  WriteFile(U8(SnapshotsFolder(platform, Kaleth())) / "00000007" / "Kaleth.ini", "half");
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
}

}  // namespace
}  // namespace tdv
