#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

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
using ::testing::SizeIs;
using namespace std::string_literals;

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
    EXPECT_EQ(snapshots[0].files[0].name, row->mainLiveFile());
    EXPECT_TRUE(snapshots[0].files[0].present);
    EXPECT_EQ(snapshots[0].files[0].size, old.size());
    EXPECT_EQ(snapshots[0].files[0].sum.size(), 16u);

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
  page.items = {"Work"};

  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);
  ASSERT_EQ(ReadFile(ProfileDir(Kaleth(), "Work") / "Kaleth.ini"), "new:Kaleth.ini");
  // A new profile replaces nothing and keeps no file.
  page.SetNameText("Fresh");
  SaveProfile(Kaleth(), page, ctx);

  const auto snapshots = ListSnapshots(platform, Kaleth());
  ASSERT_THAT(snapshots, SizeIs(2));
  EXPECT_EQ(snapshots[0].label, "Save of 'Fresh'");
  EXPECT_FALSE(snapshots[0].HoldsFiles());
  EXPECT_EQ(snapshots[1].label, "Save over 'Work'");
  EXPECT_EQ(snapshots[1].profile, "Work");
  // The profile, and the whole Profiles folder, deleted meanwhile: restoring its copies brings
  // the folders and its list entry back, at its place.
  fs::remove_all(live / "Profiles");
  page.items = {"Fresh"};
  RestoreSnapshot(Kaleth(), page, ctx, snapshots[1], "Restore");

  EXPECT_EQ(LiveTree(), before);
  EXPECT_THAT(page.items, ElementsAre("Work", "Fresh"));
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
      // The live file is missing, so the profile's old copy stays where it is, and out of the
      // history.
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
    const auto snapshots = ListSnapshots(platform, Kaleth());
    ASSERT_FALSE(snapshots.empty());
    // An undo keeps what it replaced as the entry's other side.
    const Snapshot& entry = snapshots.front();
    const SnapshotSide side = entry.after ? *entry.after : entry.Before();
    // Where not even the old file could be given back, the entry still holds it.
    if (!fs::exists(file)) {
      EXPECT_EQ(ReadFile(U8(SideFolder(entry, side)) / file.filename()), before);
      continue;
    }

    // The companion writes the file that is still there in place.
    {
      std::fstream inPlace(file, std::ios::in | std::ios::out | std::ios::binary);
      inPlace << "written in place";
    }
    ASSERT_EQ(ReadFile(file), "written in place");
    if (!c.injected) {
      // The Save left that copy alone, so its entry does not hold it either.
      EXPECT_TRUE(std::none_of(side.files.begin(), side.files.end(), [&](const SnapshotFile& f) {
        return f.name == Utf8(file.filename());
      }));
      continue;
    }
    EXPECT_EQ(ReadFile(U8(SideFolder(entry, side)) / file.filename()), before);
  }
}

TEST_F(Snapshots, UndoStepsBackOnceAndRedoPutsTheChangeBack) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  page.caption = "Current Profile: Home";
  PickAndLoad(Kaleth(), "Work");
  const auto loaded = LiveTree();

  EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "home");
  const auto entries = ListSnapshots(platform, Kaleth());
  EXPECT_EQ(NextUndo(entries), nullptr);
  ASSERT_NE(NextRedo(entries), nullptr);
  EXPECT_EQ(RedoText(*NextRedo(entries)), "Redo Load of 'Work'");
  // A second undo finds nothing older: it is no redo.
  EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Declined);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "home");

  EXPECT_EQ(RedoLastChange(Kaleth(), page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(LiveTree(), loaded);
  EXPECT_EQ(page.caption, "Current Profile: Work");
  EXPECT_EQ(UndoText(*NextUndo(ListSnapshots(platform, Kaleth()))), "Undo Load of 'Work'");
  // Steps take no place of their own.
  EXPECT_THAT(Labels(Kaleth()), ElementsAre("Load of 'Work'"));
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// An ordinary operation reads only the newest end of the history: a Load, and an Undo after it,
// cost the same with a full history (fifty entries that hold no file below ten that do) as with
// a short one.
TEST_F(Snapshots, AnOperationReadsNoMoreOfALongHistory) {
  const auto cost = [&](const Companion& row, int emptyEntries) {
    SCOPED_TRACE(std::string(row.caption) + ", " + std::to_string(emptyEntries));
    const fs::path root = U8(SnapshotsFolder(platform, row));
    for (int n = 1; n <= emptyEntries; ++n) {
      Snapshot empty;
      empty.id = (n < 10 ? "0000000" : "000000") + std::to_string(n);
      empty.folder = Utf8(root / empty.id);
      empty.takenMs = n;
      empty.label = "Load of 'Same'";
      empty.captionKnown = true;
      empty.unchanged = true;
      fs::create_directories(root / empty.id);
      EXPECT_TRUE(WriteManifest(platform, empty).ok());
    }
    WriteFile(live / std::string(row.mainLiveFile()), "live");
    for (std::size_t n = 0; n <= kSnapshotsKept; ++n) {
      WriteProfile(row, "P" + std::to_string(n % 2), "p" + std::to_string(n));
      PickAndLoad(row, "P" + std::to_string(n % 2));
    }
    EXPECT_THAT(ListSnapshots(platform, row),
                SizeIs(kSnapshotsKept + static_cast<std::size_t>(emptyEntries)));
    std::vector<int> counts;
    for (const bool undo : {false, true}) {
      platform.ownReads = 0;
      platform.listings = 0;
      if (undo) {
        EXPECT_EQ(UndoLastChange(row, page, ctx).outcome, Outcome::Done);
      } else {
        WriteProfile(row, "P1", "newest");
        PickAndLoad(row, "P1");
      }
      counts.insert(counts.end(), {platform.ownReads.load(), platform.listings.load()});
    }
    EXPECT_THAT(ListSnapshots(platform, row),
                SizeIs(kSnapshotsKept + static_cast<std::size_t>(emptyEntries)));
    return counts;
  };
  EXPECT_EQ(cost(Kaleth(), static_cast<int>(kEmptyEntriesKept)), cost(Companions()[1], 2));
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
  for (const auto& e : fs::directory_iterator(U8(SnapshotsFolder(platform, Companions()[2])))) {
    folders += e.is_directory() ? 1 : 0;
  }
  EXPECT_EQ(folders, kSnapshotsKept);
  // Other companions keep their own.
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());

  // Restoring the oldest is an operation of its own.
  RestoreSnapshot(Companions()[2], page, ctx, ListSnapshots(platform, Companions()[2]).back(),
                  "Restore");
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "p2:Morvand.ini");
  EXPECT_THAT(dialogs.notices, IsEmpty());
  EXPECT_EQ(Labels(Companions()[2]).front(), "Restore");
}

// Only the program's own entries are ever listed or removed: folders of other names, of the
// numbering but without a readable manifest, links and planted numbers stay as they are and do
// not disturb the numbering. No number is given out twice.
TEST_F(Snapshots, OnlyTheProgramsOwnEntriesAgeOut) {
  const Companion& row = Companions()[2];
  const fs::path root = U8(SnapshotsFolder(platform, row));
  WriteFile(live / "Morvand.ini", "live");
  WriteFile(root / "Notes" / "readme.txt", "mine");
  WriteFile(root / "0000001" / "Morvand.ini", "mine");
  WriteFile(root / "00000002" / "Morvand.ini", "no manifest");
  WriteFile(root / "999999999999999999" / "Morvand.ini", "planted");
  WriteFile(prefix.root() / "outside" / "keep.txt", "keep");
  std::error_code linked;
  fs::create_directory_symlink(prefix.root() / "outside", root / "00000000", linked);
  const auto load = [&](int n) {
    WriteProfile(row, "P" + std::to_string(n), "p" + std::to_string(n));
    PickAndLoad(row, "P" + std::to_string(n));
  };

  load(1);
  ASSERT_THAT(ListSnapshots(platform, row), SizeIs(1));
  EXPECT_EQ(ListSnapshots(platform, row).front().id, "00000001");
  // The newest entry removed by hand: its number is not given out again.
  fs::remove_all(root / "00000001");
  for (int n = 2; n <= 13; ++n) load(n);
  const auto entries = ListSnapshots(platform, row);
  ASSERT_THAT(entries, SizeIs(kSnapshotsKept));
  EXPECT_EQ(entries.front().id, "00000014");
  EXPECT_EQ(entries.front().label, "Load of 'P13'");
  EXPECT_EQ(entries.back().id, "00000005");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) {
    if (e.is_directory() && !e.is_symlink()) left.insert(Utf8(e.path().filename()));
  }
  std::set<std::string> expected = {"Notes", "0000001", "00000002", "999999999999999999"};
  for (int n = 5; n <= 14; ++n)
    expected.insert((n < 10 ? "0000000" : "000000") + std::to_string(n));
  EXPECT_EQ(left, expected);
  EXPECT_EQ(ReadFile(root / "Notes" / "readme.txt"), "mine");
  EXPECT_EQ(ReadFile(root / "00000002" / "Morvand.ini"), "no manifest");
  EXPECT_EQ(ReadFile(root / "999999999999999999" / "Morvand.ini"), "planted");
  if (!linked) {
    EXPECT_EQ(ReadFile(root / "00000000" / "keep.txt"), "keep");
  }
  // The real last Load can still be undone.
  EXPECT_EQ(UndoLastChange(row, page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "p12:Morvand.ini");
}

// What a killed taking or restore left (an unfinished entry or side, an entry set aside to be
// freed) goes at the next operation on the companion; what is not the program's own stays. The
// entry a killed Undo worked on is found from its record.
TEST_F(Snapshots, LeftoversOfAKilledStepGoAtTheNextOperation) {
  const fs::path root = U8(SnapshotsFolder(platform, Kaleth()));
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  PickAndLoad(Kaleth(), "Work");
  const Snapshot loaded = ListSnapshots(platform, Kaleth()).front();
  // An entry set aside to be freed is known by its manifest; folders that merely carry the
  // program's names (an unfinished entry no record names, a set-aside one without a manifest)
  // are somebody else's.
  fs::copy(U8(loaded.folder), root / "00000003.removing", fs::copy_options::recursive);
  WriteFile(root / "00000007.partial" / "Kaleth.ini", "cut short");
  WriteFile(root / "00000004.removing" / "keep.txt", "not ours");
  WriteFile(U8(loaded.folder) / "after.partial" / "Kaleth.ini", "killed undo");
  WriteFile(U8(loaded.folder) / "after-00000012" / "Kaleth.ini", "replaced side");
  WriteFile(root / "mine.partial" / "notes.txt", "mine");
  PendingStep undo;
  undo.entry = loaded.id;
  undo.side = "after-00000013";
  undo.label = loaded.label;
  ASSERT_FALSE(WritePendingStep(platform, Kaleth(), undo));
  // The operation's work afterwards (here run at once) frees what was set aside.
  ResetConfig(Kaleth(), page, ctx);
  EXPECT_FALSE(fs::exists(root / "00000003.removing"));
  EXPECT_FALSE(fs::exists(U8(loaded.folder) / "after.partial"));
  EXPECT_FALSE(fs::exists(U8(loaded.folder) / "after-00000012"));
  EXPECT_EQ(ReadFile(root / "00000007.partial" / "Kaleth.ini"), "cut short");
  EXPECT_EQ(ReadFile(root / "00000004.removing" / "keep.txt"), "not ours");
  EXPECT_EQ(ReadFile(root / "mine.partial" / "notes.txt"), "mine");
  EXPECT_THAT(Labels(Kaleth()), ElementsAre("Reset", "Load of 'Work'"));
}

// Operations that change no file are kept for their caption, but take none of the places: twelve
// Saves over an unchanged profile leave the only copy of what a Reset deleted.
TEST_F(Snapshots, OperationsThatChangeNothingTakeNoPlace) {
  WriteFile(live / "Kaleth.ini", "precious");
  page.caption = "Current Profile: Old";
  ResetConfig(Kaleth(), page, ctx);
  WriteFile(live / "Kaleth.ini", "fresh");
  for (int i = 0; i < 12; ++i) {
    page.SetNameText("Same");
    SaveProfile(Kaleth(), page, ctx);
  }
  // The first Save made the profile; the eleven after it changed nothing at all and left no
  // entry.
  EXPECT_THAT(Labels(Kaleth()), ElementsAre("Save of 'Same'", "Reset"));
  // A Load of a profile equal to the live files that changes only the caption is kept for the
  // caption, and holds no file; sixty Loads of it after that leave no entry.
  page.caption = "Current Profile: Other";
  page.Pick("Same");
  for (int i = 0; i < 61; ++i) LoadProfile(Kaleth(), page, ctx);
  const auto entries = ListSnapshots(platform, Kaleth());
  EXPECT_THAT(Labels(Kaleth()), ElementsAre("Load of 'Same'", "Save of 'Same'", "Reset"));
  EXPECT_TRUE(entries.front().unchanged);
  EXPECT_FALSE(entries.front().HoldsFiles());
  EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(page.caption, "Current Profile: Other");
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
  platform.failStep = 6;  // the first file kept: after the history's folder, its counter, the
                          // step's record, the entry's folder and its side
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

// The counter never wraps to a number given out before: at its largest, or too near it to leave
// room for the next number, the new entry is refused and the operation changes nothing.
TEST_F(Snapshots, ACounterAtItsLargestStopsTheOperation) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteProfile(Kaleth(), "Work", "prof");
  page.items = {"Work"};
  const fs::path counter = U8(SnapshotsFolder(platform, Kaleth())) / "last-number.txt";
  for (const std::string largest : {"18446744073709551615", "9999999999999999999"}) {
    SCOPED_TRACE(largest);
    dialogs.notices.clear();
    WriteFile(counter, largest + "\n");
    const auto before = LiveTree();
    page.Pick("Work");
    LoadProfile(Kaleth(), page, ctx);
    EXPECT_EQ(LiveTree(), before);
    EXPECT_EQ(ReadFile(counter), largest + "\n");
    ASSERT_THAT(dialogs.notices, SizeIs(1));
    EXPECT_THAT(dialogs.notices[0], HasSubstr(Utf8(counter) + "\n    The history's counter is at "
                                                              "its largest number"));
    // The counter alone: no entry, not even one cut short.
    EXPECT_EQ(std::distance(fs::directory_iterator(counter.parent_path()), {}), 1);
  }
  // One below its largest, there is room for one more.
  WriteFile(counter, "9999999999999999998\n");
  page.Pick("Work");
  LoadProfile(Kaleth(), page, ctx);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "prof:Kaleth.ini");
  const auto entries = ListSnapshots(platform, Kaleth());
  ASSERT_THAT(entries, SizeIs(1));
  EXPECT_EQ(entries[0].id, "9999999999999999999");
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

// A kept file that has gone from its entry (deleted by hand, or shortened): the undo checks the
// whole side before any change, restores nothing and names what is missing.
TEST_F(Snapshots, ADamagedEntryRestoresNothingAndSaysWhatIsMissing) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "shortened");
    fs::remove_all(U8(SnapshotsFolder(platform, Kaleth())));
    dialogs.notices.clear();
    WriteFile(live / "Kaleth.ini", "home");
    WriteFile(live / "KalethMRU.cfg", "mru");
    WriteProfile(Kaleth(), "Work", "prof");
    PickAndLoad(Kaleth(), "Work");
    const Snapshot loaded = ListSnapshots(platform, Kaleth()).front();
    const fs::path kept = U8(SideFolder(loaded, loaded.Before())) / "KalethMRU.cfg";
    if (removed) {
      fs::remove(kept);
    } else {
      fs::remove(kept);
      WriteFile(kept, "m");
    }
    const auto live0 = LiveTree();
    EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::NotDone);
    ASSERT_THAT(dialogs.notices, SizeIs(1));
    EXPECT_THAT(dialogs.notices[0], HasSubstr(Utf8(kept)));
    EXPECT_THAT(dialogs.notices[0], HasSubstr(removed ? "is missing" : "holds 1 bytes"));
    EXPECT_EQ(LiveTree(), live0);
    EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "prof:Kaleth.ini");
  }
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
  s.files = {{"Kaleth.ini", true, 12, "00ff00ff00ff00ff"}, {"KalethMRU.cfg", false, 0, {}}};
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

namespace tdv {
namespace {

// A kept file changed without changing its size (cut short and padded back) is found by its
// checksum: the Undo changes nothing, says so, and marks the entry; the next Undo goes past it to
// the older entry, keeping what that replaces; the history says which entry is damaged.
TEST_F(Snapshots, ADamagedEntryRestoresNothingAndIsGonePast) {
  WriteFile(live / "Kaleth.ini", "first");
  WriteProfile(Kaleth(), "A", "a");
  WriteProfile(Kaleth(), "B", "b");
  page.items = {"A", "B"};
  PickAndLoad(Kaleth(), "A");
  PickAndLoad(Kaleth(), "B");
  const auto entries = ListSnapshots(platform, Kaleth());
  ASSERT_THAT(Labels(Kaleth()), ElementsAre("Load of 'B'", "Load of 'A'"));
  const fs::path kept = U8(SideFolder(entries[0], entries[0].Before())) / "Kaleth.ini";
  const std::string bytes = ReadFile(kept);
  WriteFile(kept, std::string(bytes.size(), '\0'));
  const auto tree = LiveTree();

  const OperationResult refused = UndoLastChange(Kaleth(), page, ctx);
  EXPECT_EQ(refused.outcome, Outcome::NotDone);
  EXPECT_THAT(refused.message, HasSubstr("Undoing the Load of 'B' was not done, and nothing was "
                                         "changed"));
  EXPECT_THAT(refused.message, HasSubstr("checksum"));
  EXPECT_EQ(LiveTree(), tree);
  EXPECT_TRUE(ListSnapshots(platform, Kaleth())[0].damaged);

  ASSERT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "first");
  // What that Undo replaced, B's files, is the older entry's other side, and Redo brings it back.
  ASSERT_EQ(RedoLastChange(Kaleth(), page, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "b:Kaleth.ini");
}

// A profile without a file (saved while the companion had none) is a folder all the same: its
// Delete's Undo and its Save's Redo make it again, so that it loads.
TEST_F(Snapshots, AnEmptyProfileComesBackWithUndoAndRedo) {
  page.SetNameText("E");
  SaveProfile(Quilby(), page, ctx);
  const fs::path folder = live / "Profiles" / std::string(Quilby().profileFolder) / "E";
  ASSERT_TRUE(fs::is_directory(folder));
  page.Pick("E");
  DeleteProfile(Quilby(), page, ctx);
  ASSERT_FALSE(fs::exists(folder));
  UndoLastChange(Quilby(), page, ctx);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_THAT(page.items, ElementsAre("E"));
  UndoLastChange(Quilby(), page, ctx);
  EXPECT_FALSE(fs::exists(folder));
  RedoLastChange(Quilby(), page, ctx);
  EXPECT_TRUE(fs::is_directory(folder));
  page.Pick("E");
  EXPECT_EQ(LoadProfile(Quilby(), page, ctx).outcome, Outcome::Done);
}

// The checksums of a folder moved in whole are read after the Delete has answered. Verify reads
// every kept file: it records the checksums an entry of an earlier version lacks and marks an
// entry whose kept file changed since.
TEST_F(Snapshots, VerifyFindsWhatIsDamagedAndLearnsMissingChecksums) {
  WriteProfile(Kaleth(), "Work", "prof");
  page.items = {"Work"};
  page.Pick("Work");
  std::vector<std::function<void()>> after;
  struct Deferring : RecordingWindow {
    std::vector<std::function<void()>>* work;
    void RunInBackground(std::function<void()> w) override { work->push_back(std::move(w)); }
  } deferring;
  deferring.work = &after;
  OperationContext later{platform, dialogs, deferring};
  DeleteProfile(Kaleth(), page, later);
  ASSERT_THAT(Labels(Kaleth()), ElementsAre("Delete of 'Work'"));
  EXPECT_TRUE(ListSnapshots(platform, Kaleth())[0].files[0].sum.empty());
  for (const auto& work : after) work();
  EXPECT_EQ(ListSnapshots(platform, Kaleth())[0].files[0].sum.size(), 16u);

  // As an earlier version kept it: no checksum.
  Snapshot old = ListSnapshots(platform, Kaleth())[0];
  for (SnapshotFile& f : old.files) f.sum.clear();
  ASSERT_TRUE(WriteManifest(platform, old).ok());
  EXPECT_THAT(VerifyHistory(platform, Kaleth()), IsEmpty());
  const Snapshot deleted = ListSnapshots(platform, Kaleth())[0];
  EXPECT_EQ(deleted.files[0].sum.size(), 16u);
  EXPECT_FALSE(deleted.damaged);

  WriteFile(U8(SideFolder(deleted, deleted.Before())) / deleted.files[0].name, "PROF:Kaleth.ini");
  const auto damage = VerifyHistory(platform, Kaleth());
  ASSERT_THAT(damage, SizeIs(1));
  EXPECT_THAT(damage[0], HasSubstr(deleted.files[0].name));
  EXPECT_TRUE(ListSnapshots(platform, Kaleth())[0].damaged);
  EXPECT_EQ(NextUndo(ListSnapshots(platform, Kaleth())), nullptr);
}

}  // namespace
}  // namespace tdv

namespace tdv {
namespace {

// The caption names what the files hold: an Undo or a restore that put the files back only in
// part leaves it as it was, and a restore of one file never touches it.
TEST_F(Snapshots, TheCaptionMovesOnlyWithAWholeStep) {
  WriteFile(live / "Kaleth.ini", "home");
  WriteFile(live / "KalethMRU.cfg", "home mru");
  WriteProfile(Kaleth(), "Work", "prof");
  page.caption = "Current Profile: Home";
  PickAndLoad(Kaleth(), "Work");
  ASSERT_EQ(page.caption, "Current Profile: Work");

  platform.failPath = Utf8(live / "KalethMRU.cfg");
  EXPECT_EQ(UndoLastChange(Kaleth(), page, ctx).outcome, Outcome::Partial);
  EXPECT_EQ(page.caption, "Current Profile: Work");
  platform.failPath.clear();
  RedoLastChange(Kaleth(), page, ctx);

  Snapshot one = ListSnapshots(platform, Kaleth()).back();
  one.files = {one.files.front()};
  one.captionKnown = false;
  one.listKnown = false;
  ASSERT_EQ(RestoreSnapshot(Kaleth(), page, ctx, one, "Restore of Kaleth.ini").outcome,
            Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "home");
  EXPECT_EQ(page.caption, "Current Profile: Work");
}

// Another holder of the live folder's lock makes an operation wait and end as busy, changing
// nothing; a hold nested in this process's own keeps the lock until the outer one goes.
TEST_F(Snapshots, TheLiveFoldersLockIsHeldAndWaitedFor) {
  const std::string lock = LiveLockPath(platform, Utf8(live));
  std::unique_ptr<HeldLock> other;
  ASSERT_TRUE(platform.LockFile(lock, 0, other).ok());
  WriteFile(live / "Kaleth.ini", "home");
  page.SetNameText("Work");
  EXPECT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::Busy);
  EXPECT_FALSE(fs::exists(ProfileDir(Kaleth(), "Work")));
  EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
  other.reset();

  std::unique_ptr<HeldLock> outer, inner, probe;
  ASSERT_TRUE(HoldLiveLock(platform, lock, 0, outer).ok());
  ASSERT_TRUE(HoldLiveLock(platform, lock, 0, inner).ok());
  inner.reset();
  EXPECT_FALSE(platform.LockFile(lock, 0, probe).ok());
  outer.reset();
  EXPECT_TRUE(platform.LockFile(lock, 0, probe).ok());
}

}  // namespace
}  // namespace tdv
