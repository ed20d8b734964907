// Compare against its baselines, in interleaved rounds of one run:
//  - a profile whose one file of 1 GB equals the live file, against cmp of the two files;
//  - the cost per profile of comparing 10,000 profiles against that of comparing 100, each of
//    four small files equal to the live ones (so that every byte is read): linear is 1.0.
//
// TDV_BENCH_COMPARE_DIR: where the files go (default: the current folder).
// TDV_BENCH_COMPARE_MB: size of the large file (default 1024). TDV_BENCH_COMPARE_ROUNDS: rounds
// (default 5).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "bench_support.h"
#include "compare.h"
#include "native.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using tdv::bench::EnvNumber;
using tdv::bench::RunProgram;

fs::path BenchRoot() {
  return tdv::bench::DataFolder("TDV_BENCH_COMPARE_DIR", "bench-compare-data");
}

template <typename Step>
double Timed(Step&& step) {
  const auto start = Clock::now();
  step();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path LiveFolder(const fs::path& root) {
  ::setenv("WINEPREFIX", root.c_str(), 1);
  ::setenv("USER", "bench", 1);
  return fs::path(tdv::GetUserAppDataFolder()) / "Tarnwick Kaleth";
}

void BM_LargeFileAgainstCmp(benchmark::State& state) {
  const fs::path root = BenchRoot();
  fs::remove_all(root);
  const fs::path live = LiveFolder(root);
  const tdv::Companion& morvand = tdv::Companions()[2];
  const std::string name(morvand.liveFiles[0]);
  const fs::path copy = live / "Profiles" / "Morvand" / "Work" / name;
  fs::create_directories(copy.parent_path());
  const long mb = EnvNumber("TDV_BENCH_COMPARE_MB", 1024);
  // Random bytes: no layer below can make reading them cheaper.
  std::string chunk(1 << 20, '\0');
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    const std::uint64_t r = random();
    std::memcpy(chunk.data() + i, &r, 8);
  }
  for (const fs::path& path : {live / name, copy}) {
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < mb; ++i) out << chunk;
  }
  const std::vector<std::string> cmp = {"cmp", "-s", (live / name).string(), copy.string()};
  RunProgram(cmp);  // both files in the page cache, as for every round after
  std::vector<double> ours, theirs, ratios;
  int round = 0;
  for (auto _ : state) {
    double t[2] = {};
    for (int k = 0; k < 2; ++k) {
      if ((round + k) % 2 == 0) {
        t[0] = Timed([&] {
          const auto result = tdv::CompareProfiles(tdv::NativePlatform(), morvand, {"Work"});
          if (!result.listed[0].MatchesLive()) state.SkipWithError("not the same");
        });
      } else {
        t[1] = Timed([&] {
          if (!RunProgram(cmp)) state.SkipWithError("cmp failed");
        });
      }
    }
    ++round;
    ours.push_back(t[0]);
    theirs.push_back(t[1]);
    ratios.push_back(t[0] / t[1]);
  }
  state.counters["compare_s"] = tdv::bench::Median(ours);
  state.counters["cmp_s"] = tdv::bench::Median(theirs);
  tdv::bench::EmitRow("Compare of two " + std::to_string(mb) + " MB files, the same (wall)",
                      tdv::bench::Format("%.3f s", tdv::bench::Median(ours)),
                      tdv::bench::Format("%.3f s (cmp)", tdv::bench::Median(theirs)),
                      tdv::bench::Median(ratios), "<= 1.10");
  fs::remove_all(root);
}

void BM_CostPerProfile(benchmark::State& state) {
  const fs::path root = BenchRoot();
  fs::remove_all(root);
  const tdv::Companion& kaleth = tdv::Companions()[0];
  // Each count in a user folder of its own, so that neither sees the other's profiles.
  const auto make = [&](int count) {
    const fs::path prefix = root / std::to_string(count);
    const fs::path live = LiveFolder(prefix);
    std::vector<std::string> list;
    for (auto f : kaleth.liveFiles) {
      fs::create_directories(live);
      std::ofstream(live / std::string(f), std::ios::binary) << std::string(1000, 'k');
    }
    for (int i = 0; i < count; ++i) {
      list.push_back("P" + std::to_string(i));
      for (auto f : kaleth.liveFiles) {
        const fs::path file = live / "Profiles" / "Kaleth" / list.back() / std::string(f);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << std::string(1000, 'k');
      }
    }
    return std::pair{prefix, list};
  };
  const auto many = make(10000), few = make(100);
  const auto compare = [&](const std::pair<fs::path, std::vector<std::string>>& profiles) {
    LiveFolder(profiles.first);
    const auto result = tdv::CompareProfiles(tdv::NativePlatform(), kaleth, profiles.second);
    if (!result.unlisted.empty() || !result.listed.back().MatchesLive()) std::abort();
  };
  compare(many);  // everything in the system's caches
  compare(few);
  std::vector<double> perMany, perFew, ratios;
  const double manyCount = static_cast<double>(many.second.size());
  const double fewCount = static_cast<double>(few.second.size());
  for (auto _ : state) {
    const double tMany = Timed([&] { compare(many); }) / manyCount;
    // Once, as the long run: repeated, the short one would find all of its few files in the
    // processor's caches, which no real window does.
    const double tFew = Timed([&] { compare(few); }) / fewCount;
    perMany.push_back(tMany);
    perFew.push_back(tFew);
    ratios.push_back(tMany / tFew);
  }
  tdv::bench::EmitRow("Compare, cost per profile with 10,000 profiles (wall)",
                      tdv::bench::Format("%.1f us", tdv::bench::Median(perMany) * 1e6),
                      tdv::bench::Format("%.1f us (with 100)", tdv::bench::Median(perFew) * 1e6),
                      tdv::bench::Median(ratios), "<= 1.10");
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  const long rounds = EnvNumber("TDV_BENCH_COMPARE_ROUNDS", 5);
  benchmark::RegisterBenchmark("BM_LargeFileAgainstCmp", BM_LargeFileAgainstCmp)
      ->Iterations(rounds)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_CostPerProfile", BM_CostPerProfile)
      ->Iterations(rounds)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
