// Every step that changes files, killed at each of its file-system calls in turn (and with that
// call's write cut short): after the recovery that the next start or operation runs, the files,
// the profile folders, the list and the caption are exactly as before the step or exactly as
// after it, the history tells the same, nothing of either state is lost, and the history goes on
// working from there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "crash_platform.h"
#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

// The page as the settings file holds it: written when the window writes it (before a step of
// the history ends), or at every change, as the command line's page does.
class KeptPage : public MemoryPage {
 public:
  struct Stored {
    std::vector<std::string> items;
    std::string caption;
    bool operator==(const Stored&) const = default;
  };
  CrashingPlatform* platform = nullptr;
  bool eager = false;
  Stored stored;

  void Persist() {
    if (platform == nullptr || !platform->dead()) stored = {items, caption};
  }
  void AppendToList(const std::string& n) override {
    MemoryPage::AppendToList(n);
    Changed();
  }
  void SetListItems(const std::vector<std::string>& list) override {
    MemoryPage::SetListItems(list);
    Changed();
  }
  void RemoveSelectedEntry() override {
    MemoryPage::RemoveSelectedEntry();
    Changed();
  }
  void SetProfileCaption(const std::string& c) override {
    MemoryPage::SetProfileCaption(c);
    Changed();
  }

 private:
  void Changed() {
    if (eager) Persist();
  }
};

class KeepingWindow : public RecordingWindow {
 public:
  KeptPage* page = nullptr;
  void KeepPages() override {
    if (page != nullptr) page->Persist();
  }
};

struct State {
  std::map<std::string, std::string> files;  // below the live folder; "/" for a folder
  KeptPage::Stored page;
  std::vector<std::string> history;  // label and state of each entry, newest first
  bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  for (const auto& [name, bytes] : s.files) out << "\n  " << name << " = " << bytes;
  out << "\n  list:";
  for (const auto& i : s.page.items) out << " " << i;
  out << "\n  caption: " << s.page.caption << "\n  history:";
  for (const auto& h : s.history) out << " [" << h << "]";
  return out;
}

// One run of a step on a prefix of its own.
class World {
 public:
  TempPrefix prefix;
  fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  KeepingWindow window;
  KeptPage page;

  World() {
    for (auto f : Kaleth().liveFiles) WriteFile(live / std::string(f), "live " + std::string(f));
    // One file of the companion is not there: a Load or an Undo must leave it absent.
    fs::remove(live / std::string(Kaleth().liveFiles.back()));
    for (auto f : Kaleth().liveFiles) {
      WriteFile(Profile("Work") / std::string(f), "work " + std::string(f));
    }
    page.items = {"Work", "Other"};
    page.caption = "Current Profile: Home";
    window.page = &page;
    page.Persist();
  }
  fs::path Profile(const std::string& name) const {
    return live / "Profiles" / std::string(Kaleth().profileFolder) / name;
  }
  OperationResult Run(Platform& fs, const std::function<OperationResult(OperationContext&)>& step) {
    OperationContext ctx{fs, dialogs, window};
    const OperationResult result = step(ctx);
    return result;
  }
  State Now() {
    State s;
    for (const auto& e : fs::recursive_directory_iterator(live)) {
      const std::string name = fs::relative(e.path(), live).generic_string();
      // What an interrupted write leaves beside its target is swept by the next step.
      if (name.find(kTemporaryMark) != std::string::npos) continue;
      s.files[name] = e.is_directory() ? "/" : ReadFile(e.path());
    }
    s.page = page.stored;
    for (const Snapshot& entry : ListSnapshots(platform, Kaleth())) {
      s.history.push_back(entry.label + (entry.state == EntryState::Done     ? " done"
                                         : entry.state == EntryState::Undone ? " undone"
                                                                             : " ended"));
    }
    return s;
  }
  // Every file's bytes in the live folder and in the history (which Windows keeps in the local
  // folder, outside the roaming one).
  std::multiset<std::string> AllBytes() {
    std::multiset<std::string> all;
    for (const fs::path& root :
         {live, U8(platform.UserLocalDataFolder()) / std::string(kLocalFolderName)}) {
      std::error_code none;
      for (const auto& e : fs::recursive_directory_iterator(root, none)) {
        if (e.is_regular_file()) all.insert(ReadFile(e.path()));
      }
    }
    return all;
  }
  // The page as a start after the kill finds it.
  void Restart() {
    const KeptPage::Stored stored = page.stored;
    page = KeptPage();
    page.items = stored.items;
    page.caption = stored.caption;
    page.stored = stored;
  }
};

using StepFn = std::function<OperationResult(World&, OperationContext&)>;

OperationResult Save(World& w, OperationContext& ctx, const std::string& name) {
  w.page.SetNameText(name);
  return SaveProfile(Kaleth(), w.page, ctx);
}
OperationResult Picked(World& w, OperationContext& ctx, const std::string& name,
                       OperationResult (*op)(const Companion&, ProfilePage&, OperationContext&)) {
  w.page.Pick(name);
  return op(Kaleth(), w.page, ctx);
}
OperationResult Restore(World& w, OperationContext& ctx, bool oneFile) {
  Snapshot oldest = ListSnapshots(w.platform, Kaleth()).back();
  if (oneFile) {
    oldest.files = {oldest.files.front()};
    oldest.captionKnown = false;
    oldest.listKnown = false;
  }
  return RestoreSnapshot(Kaleth(), w.page, ctx, oldest, "Restore of the first");
}
OperationResult Import(World& w, OperationContext& ctx) {
  const fs::path from = w.prefix.root() / "unpacked";
  for (auto f : Kaleth().liveFiles) WriteFile(from / std::string(f), "import " + std::string(f));
  return ImportProfile(Kaleth(), w.page, ctx, "Other", Utf8(from));
}

struct Kind {
  std::string name;
  StepFn setup;  // brings the history where the step starts
  StepFn step;
  StepFn opposite;  // takes the step back once it stands
};

std::vector<Kind> Kinds() {
  const StepFn none = [](World&, OperationContext&) { return OperationResult{}; };
  const StepFn undo = [](World& w, OperationContext& ctx) {
    return UndoLastChange(Kaleth(), w.page, ctx);
  };
  const StepFn redo = [](World& w, OperationContext& ctx) {
    return RedoLastChange(Kaleth(), w.page, ctx);
  };
  const StepFn loadWork = [](World& w, OperationContext& ctx) {
    return Picked(w, ctx, "Work", &LoadProfile);
  };
  const std::vector<std::pair<std::string, StepFn>> operations = {
      {"Save new", [](World& w, OperationContext& ctx) { return Save(w, ctx, "New"); }},
      {"Save over", [](World& w, OperationContext& ctx) { return Save(w, ctx, "Work"); }},
      {"Load", loadWork},
      {"Delete",
       [](World& w, OperationContext& ctx) { return Picked(w, ctx, "Work", &DeleteProfile); }},
      {"Reset", [](World& w, OperationContext& ctx) { return ResetConfig(Kaleth(), w.page, ctx); }},
      {"Import", [](World& w, OperationContext& ctx) { return Import(w, ctx); }},
  };
  std::vector<Kind> kinds;
  for (const auto& [name, op] : operations) {
    kinds.push_back({name, none, op, undo});
    kinds.push_back({"Undo of " + name, op, undo, redo});
    const StepFn opThenUndo = [op = op, undo](World& w, OperationContext& ctx) {
      op(w, ctx);
      return undo(w, ctx);
    };
    kinds.push_back({"Redo of " + name, opThenUndo, redo, undo});
  }
  // A new operation ends the redo of what was undone before it: a kill between its entry and
  // the end of those redos must not leave them to be redone.
  kinds.push_back({"Save new after an Undo",
                   [=](World& w, OperationContext& ctx) {
                     loadWork(w, ctx);
                     return undo(w, ctx);
                   },
                   [](World& w, OperationContext& ctx) { return Save(w, ctx, "New"); }, undo});
  kinds.push_back({"Restore", loadWork,
                   [](World& w, OperationContext& ctx) { return Restore(w, ctx, false); }, undo});
  kinds.push_back({"Restore File", loadWork,
                   [](World& w, OperationContext& ctx) { return Restore(w, ctx, true); }, undo});
  return kinds;
}

TEST(CrashPoints, EveryStepIsBeforeOrAfterWhereverItIsKilled) {
  std::string covered;
  for (const Kind& kind : Kinds()) {
    // TDV_CRASH_KIND narrows a run to one kind, for looking into a failure.
    if (const char* only = std::getenv("TDV_CRASH_KIND"); only && kind.name != only) continue;
    // The step run whole: the state after it, and how many calls it makes.
    State before, after;
    int total = 0;
    {
      World w;
      CrashingPlatform counting;
      w.Run(w.platform, [&](OperationContext& ctx) { return kind.setup(w, ctx); });
      w.page.Persist();
      before = w.Now();
      w.page.platform = &counting;
      w.Run(counting, [&](OperationContext& ctx) { return kind.step(w, ctx); });
      w.page.Persist();
      after = w.Now();
      total = counting.calls;
      ASSERT_NE(before, after) << kind.name << " changed nothing";
    }
    int points = 0;
    for (int eager = 0; eager < 2; ++eager) {
      for (int cut = 0; cut < 2; ++cut) {
        for (int n = 1; n <= total; ++n) {
          SCOPED_TRACE(kind.name + ": killed at call " + std::to_string(n) +
                       (cut ? ", its write cut short" : "") +
                       (eager ? ", the page written at every change" : ""));
          World w;
          w.Run(w.platform, [&](OperationContext& ctx) { return kind.setup(w, ctx); });
          w.page.Persist();
          ASSERT_EQ(w.Now(), before);
          const std::multiset<std::string> bytesBefore = w.AllBytes();
          CrashingPlatform dying;
          dying.killAt = n;
          dying.cutShort = cut != 0;
          w.page.platform = &dying;
          w.page.eager = eager != 0;
          w.Run(dying, [&](OperationContext& ctx) { return kind.step(w, ctx); });
          ASSERT_TRUE(dying.dead());
          ++points;

          w.Restart();
          w.dialogs = ScriptedDialogs();
          const OperationResult recovered = w.Run(w.platform, [&](OperationContext& ctx) {
            return RecoverUnfinishedStep(Kaleth(), w.page, ctx);
          });
          ASSERT_EQ(recovered.outcome, Outcome::Done) << recovered.message;
          w.page.Persist();
          const State now = w.Now();
          const bool isBefore = now == before, isAfter = now == after;
          ASSERT_TRUE(isBefore || isAfter)
              << "before:" << before << "\nafter:" << after << "\nnow:" << now;
          const std::multiset<std::string> bytesNow = w.AllBytes();
          for (const auto& [name, bytes] : (isBefore ? after : before).files) {
            if (bytes != "/") {
              EXPECT_TRUE(bytesNow.count(bytes) || bytesBefore.count(bytes) == 0)
                  << name << " lost";
            }
          }
          for (const std::string& bytes : bytesBefore) {
            if (bytes.rfind("live ", 0) == 0 || bytes.rfind("work ", 0) == 0) {
              EXPECT_TRUE(bytesNow.count(bytes)) << "lost: " << bytes;
            }
          }
          // The history goes on from there: the step again, or its opposite.
          w.Run(w.platform, [&](OperationContext& ctx) {
            return isBefore ? kind.step(w, ctx) : kind.opposite(w, ctx);
          });
          w.page.Persist();
          const State next = w.Now();
          ASSERT_EQ(next.files, (isBefore ? after : before).files);
          ASSERT_EQ(next.page, (isBefore ? after : before).page);
        }
      }
    }
    covered += "\n  " + kind.name + ": " + std::to_string(points) + " crash points";
  }
  std::cout << "Crash points covered per kind of step:" << covered << "\n";
}

}  // namespace
}  // namespace tdv
