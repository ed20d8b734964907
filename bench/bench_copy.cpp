// Save and Load of a large profile against cp of the same files followed by sync of the copies,
// in interleaved rounds of the same run: each round runs all three in a rotating order, and the
// ratios are taken round by round, so that the load of a shared machine falls on both sides.
//
// Save and Load refuse while a companion runs, and tests on the same machine start processes of
// those names: run it in a process list of its own (unshare --pid --fork --mount-proc, as root).
//
// TDV_BENCH_COPY_DIR: where the files go (default: the current folder); point it at a btrfs or
// XFS mount to measure the block-sharing copy. TDV_BENCH_COPY_MB: size of each of the four files
// (default 500). TDV_BENCH_COPY_ROUNDS: how many rounds (default 7).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_operations.h"
#include "bench_rows.h"
#include "native.h"
#include "operations.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

fs::path BenchRoot() {
  const char* dir = std::getenv("TDV_BENCH_COPY_DIR");
  return (dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::current_path()) / "bench-copy-data";
}

bool Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using tdv::bench::NullPage;
using tdv::bench::QuietUi;

void BM_SaveAndLoadAgainstCpAndSync(benchmark::State& state) {
  const fs::path root = BenchRoot();
  fs::remove_all(root);
  ::setenv("WINEPREFIX", root.c_str(), 1);
  ::setenv("USER", "bench", 1);
  const fs::path live = fs::path(tdv::GetUserAppDataFolder()) / "Tarnwick Kaleth";
  const fs::path cpTarget = root / "cp-target";
  fs::create_directories(live);
  fs::create_directories(cpTarget);
  const tdv::Companion& kaleth = tdv::Companions()[0];
  const long mb = EnvNumber("TDV_BENCH_COPY_MB", 500);
  // Random bytes, so that no layer below can make a copy cheaper by compressing it.
  std::string chunk(1 << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    const std::uint64_t r = random();
    std::memcpy(chunk.data() + i, &r, 8);
  }
  std::vector<std::string> cp = {"cp"}, sync = {"sync"};
  for (auto name : kaleth.liveFiles) {
    std::ofstream out(live / std::string(name), std::ios::binary);
    for (long i = 0; i < mb; ++i) out << chunk;
    cp.push_back((live / std::string(name)).string());
    sync.push_back((cpTarget / std::string(name)).string());
  }
  cp.push_back(cpTarget.string());
  ::sync();

  QuietUi ui;
  tdv::OperationContext ctx{tdv::NativePlatform(), ui, ui};
  NullPage page;
  // Every round replaces existing copies, as a save over a profile and a load do.
  page.name = "Work";
  tdv::SaveProfile(kaleth, page, ctx);
  page.list = "Work";
  Run(cp);
  ::sync();

  const auto timed = [](auto&& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  std::vector<double> cpTimes, saveTimes, loadTimes, saveRatios, loadRatios;
  int round = 0;
  for (auto _ : state) {
    double t[3] = {};
    for (int k = 0; k < 3; ++k) {
      switch ((round + k) % 3) {
        case 0:
          t[0] = timed([&] {
            if (!Run(cp) || !Run(sync)) state.SkipWithError("cp or sync failed");
          });
          break;
        case 1:
          t[1] = timed([&] {
            page.name = "Work";
            tdv::SaveProfile(kaleth, page, ctx);
          });
          break;
        case 2:
          t[2] = timed([&] { tdv::LoadProfile(kaleth, page, ctx); });
          break;
      }
    }
    ++round;
    cpTimes.push_back(t[0]);
    saveTimes.push_back(t[1]);
    loadTimes.push_back(t[2]);
    saveRatios.push_back(t[1] / t[0]);
    loadRatios.push_back(t[2] / t[0]);
  }
  state.counters["cp_sync_s"] = tdv::bench::Median(cpTimes);
  state.counters["save_s"] = tdv::bench::Median(saveTimes);
  state.counters["load_s"] = tdv::bench::Median(loadTimes);
  state.counters["save_vs_cp"] = tdv::bench::Median(saveRatios);
  state.counters["load_vs_cp"] = tdv::bench::Median(loadRatios);
  state.counters["MB"] = static_cast<double>(4 * mb);
  const std::string size = "4 x " + std::to_string(mb) + " MB";
  const std::string cpText = tdv::bench::Format("%.2f s (cp + sync)", tdv::bench::Median(cpTimes));
  tdv::bench::EmitRow("Save over a profile of " + size + " (wall)",
                      tdv::bench::Format("%.2f s", tdv::bench::Median(saveTimes)), cpText,
                      tdv::bench::Median(saveRatios), "<= 1.00");
  tdv::bench::EmitRow("Load of " + size + " (wall)",
                      tdv::bench::Format("%.2f s", tdv::bench::Median(loadTimes)), cpText,
                      tdv::bench::Median(loadRatios), "<= 1.00");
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
