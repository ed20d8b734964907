// Recovery of an Undo of four 500 MB files killed half-way (two live files put back, two not)
// against the Undo itself, run whole. Rounds alternate: the Undo is timed and redone; then an Undo
// dies at its third copy, and what the next start does about it is timed. Needs about 12 GB free
// beside the working folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_operations.h"
#include "bench_rows.h"
#include "operations.h"
#include "paths.h"
#include "snapshots.h"

namespace {

namespace fs = std::filesystem;

const tdv::Companion& Kaleth() {
  return tdv::Companions()[0];
}

constexpr int kFileMb = 500;
constexpr int kRounds = 5;

// The machine's platform until a chosen copy, where the program dies: that copy and everything
// after it changes nothing.
class DyingPlatform : public tdv::bench::BenchPlatform {
 public:
  int dieAtCopy = 0;
  tdv::FsResult CopyOver(const std::string& a, const std::string& b) override {
    if (++copies_ >= dieAtCopy) dead_ = true;
    return dead_ ? Dead() : BenchPlatform::CopyOver(a, b);
  }
  tdv::FsResult RemoveFile(const std::string& p) override {
    return dead_ ? Dead() : BenchPlatform::RemoveFile(p);
  }
  tdv::FsResult MoveFolder(const std::string& a, const std::string& b) override {
    return dead_ ? Dead() : BenchPlatform::MoveFolder(a, b);
  }
  tdv::FsResult MoveFile(const std::string& a, const std::string& b, bool replace) override {
    return dead_ ? Dead() : BenchPlatform::MoveFile(a, b, replace);
  }
  tdv::FsResult ReplaceOwnFile(const std::string& p, std::string_view b) override {
    return dead_ ? Dead() : BenchPlatform::ReplaceOwnFile(p, b);
  }
  tdv::FsResult RemoveTree(const std::string& p) override {
    return dead_ ? Dead() : BenchPlatform::RemoveTree(p);
  }

 private:
  static tdv::FsResult Dead() { return tdv::FsResult::Failure("killed"); }
  int copies_ = 0;
  bool dead_ = false;
};

// The killed Undo's failures and recovery's notice are expected here.
struct Listening : tdv::DialogService {
  std::vector<std::string> told;
  void Notice(const std::string& t) override { told.push_back(t); }
  bool AskWarning(const std::string&) override { return true; }
  bool AskConfirm(const std::string&) override { return true; }
  void Error(const std::string& t) override { told.push_back(t); }
};

void BM_Recovery(benchmark::State& state) {
  const fs::path data = fs::current_path() / "bench-recovery-data";
  fs::remove_all(data);
  ::setenv("WINEPREFIX", data.c_str(), 1);
  ::setenv("USER", "bench", 1);
  const tdv::PathBuilder paths(tdv::GetUserAppDataFolder());
  fs::create_directories(paths.ProfileFolder(Kaleth(), "Work"));
  for (auto name : Kaleth().liveFiles) {
    tdv::bench::WriteFileOf(paths.LiveFile(name), tdv::bench::RandomChunk(1), kFileMb);
    tdv::bench::WriteFileOf(paths.ProfileFile(Kaleth(), "Work", name), tdv::bench::RandomChunk(2),
                            kFileMb);
  }
  tdv::bench::BenchPlatform fs;
  tdv::bench::QuietUi ui;
  tdv::OperationContext ctx{fs, ui, ui};
  tdv::bench::NullPage page;
  page.list = "Work";
  page.caption = "Current Profile: Home";
  tdv::LoadProfile(Kaleth(), page, ctx);
  ui.JoinBackground();

  std::vector<double> undo, recovery, ratios;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    tdv::UndoLastChange(Kaleth(), page, ctx);
    const double u =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ui.JoinBackground();
    tdv::RedoLastChange(Kaleth(), page, ctx);
    ui.JoinBackground();

    // The live files are copied back third and fourth... of the four: the first two are put
    // back, then the program dies.
    DyingPlatform dying;
    dying.dieAtCopy = 3;
    Listening listening;
    tdv::OperationContext dyingCtx{dying, listening, ui};
    tdv::OperationContext recoveringCtx{fs, listening, ui};
    tdv::UndoLastChange(Kaleth(), page, dyingCtx);
    ui.JoinBackground();
    start = std::chrono::steady_clock::now();
    const tdv::OperationResult recovered =
        tdv::RecoverUnfinishedStep(Kaleth(), page, recoveringCtx);
    const double r =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (recovered.message.empty()) {
      state.SkipWithError("the killed Undo left nothing to recover");
      break;
    }
    undo.push_back(u);
    recovery.push_back(r);
    ratios.push_back(r / u);
  }
  state.counters["undo_ms"] = tdv::bench::Median(undo) * 1000;
  state.counters["recovery_ms"] = tdv::bench::Median(recovery) * 1000;
  tdv::bench::EmitRow(
      "Recovery of an Undo of 4 x 500 MB killed half-way (wall)",
      tdv::bench::Format("%.0f ms", tdv::bench::Median(recovery) * 1000),
      tdv::bench::Format("%.0f ms (the Undo run whole)", tdv::bench::Median(undo) * 1000),
      tdv::bench::Median(ratios), "<= 1.10");
  fs::remove_all(data);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_RecoveryAgainstUndo", BM_Recovery)
      ->Iterations(kRounds)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
