// Delete Profile, which moves the profile's folder into the history, against the same delete
// without an entry: the removal of the folder's tree, as Delete did before. The profile holds
// Kaleth's four files of 50 MB each (TDV_BENCH_DELETE_MB), made anew before every delete and
// outside the timing.
//
// The history is in its steady state, ten entries kept: every delete sets the oldest aside, and
// freeing it (a profile of the same size, as the baseline frees the one it deletes) runs on a
// thread of its own alongside the rest of the round, as in the window. Rounds alternate which of
// the two goes first; the ratios are taken round by round. The row is the time until the delete
// has answered; what freeing the oldest took on its own is given beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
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

const tdv::Companion& Kaleth() {
  return tdv::Companions()[0];
}

using tdv::bench::EnvNumber;

using tdv::bench::BenchPlatform;
using tdv::bench::NullPage;
using tdv::bench::QuietUi;

// What Delete did before it kept an entry: the question, then the profile's folder removed.
void DeleteWithoutEntry(tdv::Platform& fs, NullPage& page, QuietUi& ui) {
  if (!ui.AskWarning(std::string(tdv::kDeleteQuestion))) return;
  ui.SetBusyCursor(true);
  const tdv::PathBuilder paths(fs.UserAppDataFolder());
  const std::string folder = paths.ProfileFolder(Kaleth(), page.ListText());
  if (fs.FolderExists(folder)) fs.RemoveTree(folder);
  if (!fs.FolderExists(folder)) page.RemoveSelectedEntry();
  ui.SetBusyCursor(false);
}

void BM_DeleteWithAndWithoutEntry(benchmark::State& state) {
  const fs::path root = fs::current_path() / "bench-delete-data";
  fs::remove_all(root);
  ::setenv("WINEPREFIX", root.c_str(), 1);
  ::setenv("USER", "bench", 1);
  BenchPlatform platform;
  QuietUi ui;
  tdv::OperationContext ctx{platform, ui, ui};
  NullPage page;
  page.list = "Work";
  page.caption = "Current Profile: Work";
  const tdv::PathBuilder paths(platform.UserAppDataFolder());
  const long mb = EnvNumber("TDV_BENCH_DELETE_MB", 50);
  const std::string chunk = tdv::bench::RandomChunk(7);
  // The profile as a Save leaves it, and on the disk before the delete starts.
  const auto makeProfile = [&] {
    fs::create_directories(paths.ProfileFolder(Kaleth(), "Work"));
    for (auto name : Kaleth().liveFiles) {
      tdv::bench::WriteFileOf(paths.ProfileFile(Kaleth(), "Work", name), chunk, mb);
    }
    ::sync();
  };
  while (tdv::ListSnapshots(platform, Kaleth()).size() < tdv::kSnapshotsKept) {
    makeProfile();
    tdv::DeleteProfile(Kaleth(), page, ctx);
    ui.JoinBackground();
  }

  std::vector<double> ours, baseline, ratios, freeing;
  int round = 0;
  for (auto _ : state) {
    double t[2] = {};
    for (int k = 0; k < 2; ++k) {
      const bool withEntry = (round + k) % 2 == 0;
      makeProfile();
      const auto start = std::chrono::steady_clock::now();
      if (withEntry) {
        tdv::DeleteProfile(Kaleth(), page, ctx);
      } else {
        DeleteWithoutEntry(platform, page, ui);
      }
      t[withEntry ? 0 : 1] =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (platform.FolderExists(paths.ProfileFolder(Kaleth(), "Work"))) {
        state.SkipWithError("the profile's folder is still there");
      }
    }
    ++round;
    freeing.push_back(ui.JoinBackground());
    ours.push_back(t[0]);
    baseline.push_back(t[1]);
    ratios.push_back(t[0] / t[1]);
  }
  state.counters["with_entry_ms"] = tdv::bench::Median(ours) * 1000;
  state.counters["without_ms"] = tdv::bench::Median(baseline) * 1000;
  state.counters["freeing_oldest_ms"] = tdv::bench::Median(freeing) * 1000;
  const std::string size = "4 x " + std::to_string(mb) + " MB";
  tdv::bench::EmitRow(
      "Delete Profile of " + size + " into the history, ten kept (wall, to answer)",
      tdv::bench::Format("%.1f ms", tdv::bench::Median(ours) * 1000) +
          tdv::bench::Format(", freeing the oldest %.1f ms alongside",
                             tdv::bench::Median(freeing) * 1000),
      tdv::bench::Format("%.1f ms (folder removed)", tdv::bench::Median(baseline) * 1000),
      tdv::bench::Median(ratios), "<= 1.05");
  fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_DeleteWithAndWithoutEntry", BM_DeleteWithAndWithoutEntry)
      ->Iterations(EnvNumber("TDV_BENCH_DELETE_ROUNDS", 15))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
