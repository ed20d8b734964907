#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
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
