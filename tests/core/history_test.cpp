// Chains of operations on two companions, each undone back to the start and redone to the end
// through the real operations on real files: after every step the companion's live files, its
// profile folders, its list and its caption are what they were at that point, byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class History : public ::testing::Test {
 protected:
  TempPrefix prefix;
  fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  std::map<const Companion*, MemoryPage> pages;

  // Everything of one companion that an operation may change.
  std::vector<std::string> State(const Companion& row) {
    std::vector<std::string> state;
    std::vector<std::string> files(row.liveFiles.begin(), row.liveFiles.end());
    if (!row.resetOnlyFile.empty()) files.emplace_back(row.resetOnlyFile);
    for (const std::string& f : files) {
      const fs::path p = live / f;
      state.push_back(f + "=" + (fs::exists(p) ? ReadFile(p) : "<absent>"));
    }
    const fs::path profiles = live / "Profiles" / std::string(row.profileFolder);
    if (fs::exists(profiles)) {
      std::set<std::string> tree;
      for (const auto& e : fs::recursive_directory_iterator(profiles)) {
        tree.insert(Utf8(fs::relative(e.path(), profiles)) +
                    (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
      }
      state.insert(state.end(), tree.begin(), tree.end());
    }
    MemoryPage& page = pages[&row];
    std::string list = "list:";
    for (const auto& item : page.items) list += " " + item;
    state.push_back(list);
    state.push_back("caption: " + page.caption);
    return state;
  }

  // What undoing or redoing an operation gives: the state it recorded, except that an operation
  // on a profile never touches the live files, which stay as the companion last wrote them.
  static std::vector<std::string> Expected(const Companion& row, std::vector<std::string> state,
                                           const std::vector<std::string>& now,
                                           const std::string& op) {
    if (op == "save" || op == "delete" || op == "add" || op == "remove") {
      const std::size_t files = row.liveFiles.size() + (row.resetOnlyFile.empty() ? 0 : 1);
      std::copy(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(files), state.begin());
    }
    return state;
  }

  struct Step {
    const Companion* row;
    std::string what;  // "write <tag>" changes the live files as the companion would
    std::string name;
  };

  // The user's pick in the list before a Load or a Delete: no operation of its own.
  void Pick(const Step& step) {
    MemoryPage& page = pages[step.row];
    if (step.what != "load" && step.what != "delete") return;
    if (!page.ListHolds(step.name)) page.items.push_back(step.name);
    page.Pick(step.name);
  }

  void Run(const Step& step) {
    const Companion& row = *step.row;
    MemoryPage& page = pages[&row];
    const auto pick = [&] { Pick(step); };
    if (step.what == "write") {
      for (auto f : row.liveFiles)
        WriteFile(live / std::string(f), step.name + ":" + std::string(f));
    } else if (step.what == "save") {
      page.SetNameText(step.name);
      SaveProfile(row, page, ctx);
    } else if (step.what == "load") {
      pick();
      LoadProfile(row, page, ctx);
    } else if (step.what == "delete") {
      pick();
      DeleteProfile(row, page, ctx);
    } else if (step.what == "reset") {
      ResetConfig(row, page, ctx);
    } else if (step.what == "add") {
      AddToList(row, page, ctx, step.name);
    } else if (step.what == "remove") {
      RemoveFromList(row, page, ctx, step.name);
    } else if (step.what == "restore") {
      // The entry before the newest one.
      const auto entries = ListSnapshots(platform, row);
      ASSERT_GE(entries.size(), 2u);
      RestoreSnapshot(row, page, ctx, entries[1], "Restore of " + entries[1].label);
    } else {
      FAIL() << step.what;
    }
  }
};

TEST_F(History, EveryChainUndoesToItsStartAndRedoesToItsEnd) {
  const Companion* k = &Kaleth();
  const Companion* p = &Panodrel();
  const std::vector<std::pair<const char*, std::vector<Step>>> chains = {
      {"every operation once",
       {{k, "write", "a"},
        {k, "save", "A"},
        {k, "write", "b"},
        {k, "save", "A"},
        {k, "write", "c"},
        {k, "save", "B"},
        {k, "load", "A"},
        {k, "delete", "B"},
        {k, "reset", ""},
        {k, "add", "Ghost"},
        {k, "remove", "A"}}},
      // A profile saved, saved over and deleted: both versions come back in turn.
      {"save, save over, delete",
       {{p, "write", "c1"},
        {p, "save", "C"},
        {p, "write", "c2"},
        {p, "save", "C"},
        {p, "delete", "C"}}},
      {"two companions interleaved",
       {{k, "write", "k1"},
        {p, "write", "p1"},
        {k, "save", "X"},
        {p, "save", "Y"},
        {k, "write", "k2"},
        {k, "load", "X"},
        {p, "reset", ""},
        {p, "delete", "Y"},
        {k, "delete", "X"}}},
      {"a restore among them",
       {{k, "write", "a"},
        {k, "save", "A"},
        {k, "write", "b"},
        {k, "load", "A"},
        {k, "restore", ""},
        {k, "reset", ""}}},
  };
  for (const auto& [title, steps] : chains) {
    SCOPED_TRACE(title);
    fs::remove_all(live);
    fs::create_directories(live);
    fs::remove_all(U8(SnapshotsFolder(platform, *k)));
    fs::remove_all(U8(SnapshotsFolder(platform, *p)));
    pages.clear();
    dialogs = ScriptedDialogs();

    // What each companion looked like before each of its operations, in order.
    std::map<const Companion*, std::vector<std::vector<std::string>>> before;
    std::map<const Companion*, std::vector<std::string>> ops;
    for (const Step& step : steps) {
      Pick(step);
      if (step.what != "write") {
        before[step.row].push_back(State(*step.row));
        ops[step.row].push_back(step.what);
      }
      Run(step);
    }
    ASSERT_THAT(dialogs.notices, IsEmpty());
    for (const Companion* row : {k, p}) {
      SCOPED_TRACE(std::string(row->caption));
      auto& states = before[row];
      const auto other = State(*(row == k ? p : k));
      // Back to the start, one operation at a time, then no further.
      std::vector<std::vector<std::string>> undone;
      for (std::size_t i = states.size(); i-- > 0;) {
        undone.push_back(State(*row));
        ASSERT_EQ(UndoLastChange(*row, pages[row], ctx).outcome, Outcome::Done);
        EXPECT_EQ(State(*row), Expected(*row, states[i], undone.back(), ops[row][i]));
      }
      EXPECT_EQ(UndoLastChange(*row, pages[row], ctx).outcome, Outcome::Declined);
      // And forward again to the end.
      for (std::size_t i = 0; i < undone.size(); ++i) {
        const auto now = State(*row);
        ASSERT_EQ(RedoLastChange(*row, pages[row], ctx).outcome, Outcome::Done);
        EXPECT_EQ(State(*row), Expected(*row, undone[undone.size() - 1 - i], now, ops[row][i]));
      }
      EXPECT_EQ(RedoLastChange(*row, pages[row], ctx).outcome, Outcome::Declined);
      EXPECT_EQ(State(*(row == k ? p : k)), other);
    }
    EXPECT_THAT(dialogs.notices, IsEmpty());
  }
}

// A new operation after some undos ends their redo; their entries stay in the history.
TEST_F(History, ANewOperationEndsTheRedoButKeepsTheEntries) {
  const Companion* k = &Kaleth();
  Run({k, "write", "a"});
  Run({k, "save", "A"});
  Run({k, "write", "b"});
  Run({k, "save", "B"});
  UndoLastChange(*k, pages[k], ctx);
  Run({k, "reset", ""});
  const auto entries = ListSnapshots(platform, *k);
  EXPECT_EQ(NextRedo(entries), nullptr);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].state, EntryState::Ended);
  EXPECT_EQ(UndoText(*NextUndo(entries)), "Undo Reset");
  // Undo goes past the ended entry to the one before it.
  UndoLastChange(*k, pages[k], ctx);
  UndoLastChange(*k, pages[k], ctx);
  EXPECT_THAT(pages[k].items, IsEmpty());
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Kaleth" / "A"));
}

// An entry whose name no folder can have: its Delete changes only the list, and its undo puts the
// entry back at its place without holding up the undo of what came before.
TEST_F(History, AnEntryWithoutAFolderComesBackAtItsPlace) {
  const Companion* k = &Kaleth();
  Run({k, "write", "a"});
  Run({k, "save", "A"});
  pages[k].items = {"...", "A"};
  Run({k, "delete", "..."});
  EXPECT_THAT(pages[k].items, ElementsAre("A"));
  EXPECT_EQ(UndoLastChange(*k, pages[k], ctx).outcome, Outcome::Done);
  EXPECT_THAT(pages[k].items, ElementsAre("...", "A"));
  EXPECT_EQ(UndoLastChange(*k, pages[k], ctx).outcome, Outcome::Done);
  EXPECT_THAT(pages[k].items, ElementsAre("..."));
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Kaleth" / "A"));
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// After undoing a Load made where the companion had no file, the page offers no Reset: there is
// nothing to reset.
TEST_F(History, UndoingALoadOverNothingLeavesNothingToReset) {
  const Companion* k = &Kaleth();
  WriteFile(live / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
  Run({k, "load", "Work"});
  EXPECT_TRUE(pages[k].reset);
  UndoLastChange(*k, pages[k], ctx);
  EXPECT_FALSE(fs::exists(live / "Kaleth.ini"));
  EXPECT_FALSE(pages[k].reset);
  RedoLastChange(*k, pages[k], ctx);
  EXPECT_TRUE(pages[k].reset);
}

// Delete costs no copy: the profile's folder itself moves into the history, and where the
// history lies on another volume its files are copied there before the folder goes.
TEST_F(History, DeleteMovesTheFolderOrCopiesAcrossVolumes) {
  const Companion* k = &Kaleth();
  for (const bool otherVolume : {false, true}) {
    SCOPED_TRACE(otherVolume ? "other volume" : "one volume");
    fs::remove_all(live);
    fs::remove_all(U8(SnapshotsFolder(platform, *k)));
    pages.clear();
    WriteFile(live / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    WriteFile(live / "Profiles" / "Kaleth" / "Work" / "notes.txt", "mine");
    pages[k].items = {"Home", "Work", "Zoo"};
    platform.otherVolume = otherVolume;
    Run({k, "delete", "Work"});
    platform.otherVolume = false;
    EXPECT_FALSE(fs::exists(live / "Profiles" / "Kaleth" / "Work"));
    EXPECT_THAT(pages[k].items, ElementsAre("Home", "Zoo"));
    const Snapshot entry = ListSnapshots(platform, *k).front();
    EXPECT_EQ(entry.label, "Delete of 'Work'");
    EXPECT_EQ(ReadFile(U8(SideFolder(entry, entry.Before())) / "Kaleth.ini"), "work");

    UndoLastChange(*k, pages[k], ctx);
    EXPECT_EQ(ReadFile(live / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini"), "work");
    EXPECT_THAT(pages[k].items, ElementsAre("Home", "Work", "Zoo"));
    EXPECT_THAT(dialogs.notices, IsEmpty());
  }
}

// The history lies on disk: a new run (nothing kept in memory) undoes and redoes where the last
// one stopped, and another copy's operations are undone as well as this one's.
TEST_F(History, UndoWorksFromTheDiskAlone) {
  const Companion* k = &Kaleth();
  Run({k, "write", "a"});
  Run({k, "save", "A"});
  Run({k, "write", "b"});
  Run({k, "load", "A"});
  UndoLastChange(*k, pages[k], ctx);
  // Another run, with a page made from what the settings would hold.
  MemoryPage again;
  again.items = pages[k].items;
  again.caption = pages[k].caption;
  EXPECT_EQ(RedoLastChange(*k, again, ctx).outcome, Outcome::Done);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "a:Kaleth.ini");
  EXPECT_EQ(again.caption, "Current Profile: A");
  EXPECT_EQ(UndoLastChange(*k, again, ctx).outcome, Outcome::Done);
  EXPECT_EQ(UndoLastChange(*k, again, ctx).outcome, Outcome::Done);
  EXPECT_THAT(again.items, IsEmpty());
}

}  // namespace
}  // namespace tdv
