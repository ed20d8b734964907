// Save and Load of a large profile in the steady state, ten entries kept in the history, against
// cp of the same files followed by sync of the copies, in interleaved rounds of the same run: each
// round runs all three in a rotating order, and the ratios are taken round by round, so that the
// load of a shared machine falls on both sides.
//
// Every Save and Load changes something: the companion's files are written in place before each
// step (outside the timing), so that the live files never equal the profile's copies. Each
// operation then keeps an entry and sets the oldest aside; freeing it runs on a thread of its
// own, as in the window, alongside the rest of the round, and is waited for at the round's end.
// The rows are the time until the operation has answered; what freeing the oldest took on its
// own is given beside it.
//
// TDV_BENCH_COPY_DIR: where the files go (default: the current folder); point it at a btrfs or
// XFS mount to measure the block-sharing copy. TDV_BENCH_COPY_MB: size of each of the four files
// (default 500; the run needs about 14 times four files' size free). TDV_BENCH_COPY_ROUNDS: how
// many rounds (default 7).
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_operations.h"
#include "bench_rows.h"
#include "bench_support.h"
#include "operations.h"
#include "paths.h"
#include "snapshots.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tdv::bench::EnvNumber;
using tdv::bench::RunProgram;

fs::path BenchRoot() {
  return tdv::bench::DataFolder("TDV_BENCH_COPY_DIR", "bench-copy-data");
}

std::size_t EntriesHoldingFiles(tdv::Platform& platform, const tdv::Companion& row) {
  std::size_t n = 0;
  for (const auto& entry : tdv::ListSnapshots(platform, row)) n += entry.HoldsFiles() ? 1 : 0;
  return n;
}

// Ten entries of four files, the live files, the profile, cp's copies, and the entry being freed.
constexpr long kFilesSetsNeeded = 14;

long FileMb(const fs::path& root) {
  long mb = EnvNumber("TDV_BENCH_COPY_MB", 500);
  struct statvfs disk {};
  if (::statvfs(root.parent_path().c_str(), &disk) == 0) {
    const double freeMb =
        static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize) / (1 << 20);
    if (freeMb < static_cast<double>(kFilesSetsNeeded * 4 * mb) && mb > 200) {
      std::fprintf(stderr,
                   "warning: %.0f MB free is too little for ten entries of 4 x %ld MB; "
                   "measuring 4 x 200 MB instead\n",
                   freeMb, mb);
      mb = 200;
    }
  }
  return mb;
}

using tdv::bench::BenchPlatform;
using tdv::bench::NullPage;
using tdv::bench::QuietUi;

void BM_SaveAndLoadAgainstCpAndSync(benchmark::State& state) {
  const fs::path root = BenchRoot();
  fs::remove_all(root);
  fs::create_directories(root);
  ::setenv("WINEPREFIX", root.c_str(), 1);
  ::setenv("USER", "bench", 1);
  BenchPlatform platform;
  const tdv::Companion& kaleth = tdv::Companions()[0];
  const tdv::PathBuilder paths(platform.UserAppDataFolder());
  const fs::path cpTarget = root / "cp-target";
  fs::create_directories(paths.LiveFolder());
  fs::create_directories(cpTarget);
  const long mb = FileMb(root);
  const std::string chunk = tdv::bench::RandomChunk(42);
  std::vector<std::string> cp = {"cp"}, sync = {"sync"};
  for (auto name : kaleth.liveFiles) {
    tdv::bench::WriteFileOf(paths.LiveFile(name), chunk, mb);
    cp.push_back(paths.LiveFile(name));
    sync.push_back((cpTarget / std::string(name)).string());
  }
  cp.push_back(cpTarget.string());

  QuietUi ui;
  tdv::OperationContext ctx{platform, ui, ui};
  NullPage page;
  std::uint64_t stamp = 0;
  // Before every step: the companion has written its files since, and nothing else of the
  // previous step is still on its way to the disk.
  const auto changeLiveFiles = [&] {
    ++stamp;
    for (auto name : kaleth.liveFiles) tdv::bench::ChangeInPlace(paths.LiveFile(name), stamp);
    ::sync();
  };
  const auto save = [&] {
    page.name = "Work";
    tdv::SaveProfile(kaleth, page, ctx);
  };
  const auto load = [&] { tdv::LoadProfile(kaleth, page, ctx); };
  save();
  page.list = "Work";
  RunProgram(cp);
  // The steady state: ten entries that hold files, so that each operation ages out the oldest.
  for (int i = 0; EntriesHoldingFiles(platform, kaleth) < tdv::kSnapshotsKept; ++i) {
    changeLiveFiles();
    i % 2 == 0 ? save() : load();
    ui.JoinBackground();
  }

  const auto timed = [&](auto&& step) {
    changeLiveFiles();
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> cpTimes, saveTimes, loadTimes, saveRatios, loadRatios, freeTimes;
  int round = 0;
  for (auto _ : state) {
    double t[3] = {};
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0:
          t[0] = timed([&] {
            if (!RunProgram(cp) || !RunProgram(sync)) state.SkipWithError("cp or sync failed");
          });
          break;
        case 1:
          t[1] = timed(save);
          break;
        case 2:
          t[2] = timed(load);
          break;
      }
    }
    ++round;
    // Outside the timing: what freeing the two oldest entries took, per operation.
    freeTimes.push_back(ui.JoinBackground() / 2);
    std::fprintf(stderr, "round %d: cp + sync %.2f s, save %.2f s, load %.2f s, freeing %.2f s\n",
                 round, t[0], t[1], t[2], freeTimes.back());
    cpTimes.push_back(t[0]);
    saveTimes.push_back(t[1]);
    loadTimes.push_back(t[2]);
    saveRatios.push_back(t[1] / t[0]);
    loadRatios.push_back(t[2] / t[0]);
  }
  const double freeing = tdv::bench::Median(freeTimes);
  state.counters["cp_sync_s"] = tdv::bench::Median(cpTimes);
  state.counters["save_s"] = tdv::bench::Median(saveTimes);
  state.counters["load_s"] = tdv::bench::Median(loadTimes);
  state.counters["freeing_oldest_s"] = freeing;
  state.counters["save_vs_cp"] = tdv::bench::Median(saveRatios);
  state.counters["load_vs_cp"] = tdv::bench::Median(loadRatios);
  state.counters["MB"] = static_cast<double>(4 * mb);
  const std::string size = "4 x " + std::to_string(mb) + " MB";
  const std::string cpText = tdv::bench::Format("%.2f s (cp + sync)", tdv::bench::Median(cpTimes));
  const std::string alongside =
      tdv::bench::Format(", freeing the oldest %.2f s alongside", freeing);
  tdv::bench::EmitRow("Save over a profile of " + size + ", ten kept (wall, to answer)",
                      tdv::bench::Format("%.2f s", tdv::bench::Median(saveTimes)) + alongside,
                      cpText, tdv::bench::Median(saveRatios), "<= 1.00");
  tdv::bench::EmitRow("Load of " + size + ", ten kept (wall, to answer)",
                      tdv::bench::Format("%.2f s", tdv::bench::Median(loadTimes)) + alongside,
                      cpText, tdv::bench::Median(loadRatios), "<= 1.00");
  state.SetLabel(root.parent_path().string());
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_SaveAndLoadAgainstCpAndSync", BM_SaveAndLoadAgainstCpAndSync)
      ->Iterations(EnvNumber("TDV_BENCH_COPY_ROUNDS", 7))
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
