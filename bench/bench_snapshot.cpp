// Load Profile of four 500 MB files, with the entry that comes before it in the history, against
// the same load without one: the replacement of each live file by its copy, as Load did before.
//
// Rounds of the variants alternate in a rotating order, so that the disk's and the machine's
// moods fall on all alike. Every Load changes something: the companion's files are written in
// place before each (outside the timing). With fewer than ten entries kept, the replaced files'
// blocks stay in the entry and nothing is freed; with ten kept, every Load also sets the oldest
// aside, and freeing it (its blocks, as the baseline frees those of the files it replaces) runs on
// a thread of its own alongside the rest of the round, as in the window. The rows are the time
// until the Load has answered. Needs about 32 GB free beside the working folder (two sets of data,
// and ten entries of 2 GB each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
constexpr int kRounds = 7;

enum Variant { kBaseline, kFewerThanKept, kSteady };

// Kaleth's four live files and a profile "Work" of the same sizes, in a Wine prefix on the
// build's disk: one for the baseline and the Load with fewer than ten kept, which leaves no
// entry behind, and one whose history stays at ten.
fs::path Prefix(Variant v) {
  return fs::current_path() / "bench-snapshot-data" / (v == kSteady ? "steady" : "fresh");
}

void UsePrefix(Variant v) {
  ::setenv("WINEPREFIX", Prefix(v).c_str(), 1);
}

void MakeData(Variant v) {
  UsePrefix(v);
  const tdv::PathBuilder paths(tdv::GetUserAppDataFolder());
  fs::create_directories(paths.ProfileFolder(Kaleth(), "Work"));
  const std::string chunk = tdv::bench::RandomChunk(1);
  for (auto name : Kaleth().liveFiles) {
    tdv::bench::WriteFileOf(paths.LiveFile(name), chunk, kFileMb);
    tdv::bench::WriteFileOf(paths.ProfileFile(Kaleth(), "Work", name), chunk, kFileMb);
  }
}

using tdv::bench::BenchPlatform;
using tdv::bench::NullPage;
using tdv::bench::QuietUi;

// What Load did before it kept an entry: the running test, then each live file replaced by its
// copy in one step.
void LoadWithoutEntry(tdv::Platform& fs) {
  if (tdv::IsProcessRunning(fs, Kaleth().executable)) return;
  const tdv::PathBuilder paths(fs.UserAppDataFolder());
  if (!fs.FolderExists(paths.ProfileFolder(Kaleth(), "Work"))) return;
  for (auto name : Kaleth().liveFiles) {
    fs.CopyOver(paths.ProfileFile(Kaleth(), "Work", name), paths.LiveFile(name));
  }
}

void RemoveAllEntries(tdv::Platform& fs) {
  for (const auto& s : tdv::ListSnapshots(fs, Kaleth())) tdv::RemoveSnapshot(fs, s);
}

std::uint64_t stamp = 0;

// The companion has written its files since the last Load, and nothing of that is still on its
// way to the disk.
void ChangeLiveFiles() {
  const tdv::PathBuilder paths(tdv::GetUserAppDataFolder());
  ++stamp;
  for (auto name : Kaleth().liveFiles) tdv::bench::ChangeInPlace(paths.LiveFile(name), stamp);
  ::sync();
}

void BM_Load(benchmark::State& state) {
  fs::remove_all(Prefix(kBaseline).parent_path());
  ::setenv("USER", "bench", 1);
  MakeData(kBaseline);
  MakeData(kSteady);
  BenchPlatform fs;
  QuietUi ui;
  tdv::OperationContext ctx{fs, ui, ui};
  NullPage page;
  page.list = "Work";
  page.caption = "Current Profile: Home";
  // Ten entries are kept already: every Load takes one and sets the oldest aside.
  UsePrefix(kSteady);
  while (tdv::ListSnapshots(fs, Kaleth()).size() < tdv::kSnapshotsKept) {
    ChangeLiveFiles();
    tdv::LoadProfile(Kaleth(), page, ctx);
    ui.JoinBackground();
  }

  std::vector<double> seconds[3], ratios[3], freeing;
  int round = 0;
  for (auto _ : state) {
    double t[3] = {};
    for (int k = 0; k < 3; ++k) {
      const auto variant = static_cast<Variant>((round + k) % 3);
      UsePrefix(variant);
      ChangeLiveFiles();
      const auto start = std::chrono::steady_clock::now();
      if (variant == kBaseline) {
        LoadWithoutEntry(fs);
      } else {
        tdv::LoadProfile(Kaleth(), page, ctx);
      }
      t[variant] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (variant == kFewerThanKept) RemoveAllEntries(fs);
    }
    ++round;
    freeing.push_back(ui.JoinBackground());
    for (int v : {kBaseline, kFewerThanKept, kSteady}) {
      seconds[v].push_back(t[v]);
      ratios[v].push_back(t[v] / t[kBaseline]);
    }
  }
  state.counters["baseline_ms"] = tdv::bench::Median(seconds[kBaseline]) * 1000;
  state.counters["fewer_ms"] = tdv::bench::Median(seconds[kFewerThanKept]) * 1000;
  state.counters["ten_kept_ms"] = tdv::bench::Median(seconds[kSteady]) * 1000;
  state.counters["freeing_oldest_ms"] = tdv::bench::Median(freeing) * 1000;
  const std::string base = tdv::bench::Format("%.0f ms (Load without an entry)",
                                              tdv::bench::Median(seconds[kBaseline]) * 1000);
  tdv::bench::EmitRow(
      "Load of 4 x 500 MB with its entry, fewer than ten kept (wall)",
      tdv::bench::Format("%.0f ms", tdv::bench::Median(seconds[kFewerThanKept]) * 1000), base,
      tdv::bench::Median(ratios[kFewerThanKept]), "<= 1.05");
  tdv::bench::EmitRow("Load of 4 x 500 MB with its entry, ten kept (wall, to answer)",
                      tdv::bench::Format("%.0f ms", tdv::bench::Median(seconds[kSteady]) * 1000) +
                          tdv::bench::Format(", freeing the oldest %.0f ms alongside",
                                             tdv::bench::Median(freeing) * 1000),
                      base, tdv::bench::Median(ratios[kSteady]), "<= 1.05");
  fs::remove_all(Prefix(kBaseline).parent_path());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_LoadWithAndWithoutEntry", BM_Load)
      ->Iterations(kRounds)
      ->Unit(benchmark::kSecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
