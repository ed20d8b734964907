// Load Profile of four 500 MB files, with the snapshot that now comes before it, against the same
// load without one: the replacement of each live file by its copy, as Load did before.
//
// Rounds of the variants alternate, so that the disk's and the machine's moods fall on all alike.
// With fewer than ten snapshots kept, the replaced files' blocks stay in the snapshot and nothing
// is freed; with ten kept, every Load also removes the oldest, whose blocks are freed just as the
// baseline frees those of the files it replaces. Needs about 24 GB free beside the working folder
// (the data, and ten snapshots of 2 GB each).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_operations.h"
#include "bench_rows.h"
#include "native.h"
#include "operations.h"
#include "paths.h"
#include "snapshots.h"

namespace {

namespace fs = std::filesystem;

const tdv::Companion& Kaleth() {
  return tdv::Companions()[0];
}

constexpr int kFileMb = 500;

// Kaleth's four live files and a profile "Work" of the same sizes, in a Wine prefix on the
// build's disk.
class LoadData {
 public:
  LoadData() : root_(fs::current_path() / "bench-snapshot-data") {
    fs::remove_all(root_);
    ::setenv("WINEPREFIX", root_.c_str(), 1);
    ::setenv("USER", "bench", 1);
    const tdv::PathBuilder paths(tdv::GetUserAppDataFolder());
    fs::create_directories(paths.ProfileFolder(Kaleth(), "Work"));
    std::mt19937_64 random(1);
    std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
    for (auto name : Kaleth().liveFiles) {
      for (const std::string& path :
           {paths.LiveFile(name), paths.ProfileFile(Kaleth(), "Work", name)}) {
        std::ofstream out(path, std::ios::binary);
        for (int mb = 0; mb < kFileMb; ++mb) {
          for (auto& word : chunk) word = random();
          out.write(reinterpret_cast<const char*>(chunk.data()), 1 << 20);
        }
      }
    }
    ::sync();
  }
  ~LoadData() { fs::remove_all(root_); }
  static constexpr std::int64_t kBytes = 4LL * kFileMb << 20;

 private:
  fs::path root_;
};

LoadData& Data() {
  static LoadData data;
  return data;
}

using tdv::bench::NullPage;
using tdv::bench::QuietUi;

// The machine's own platform, except that companions started by other programs' tests on this
// machine do not stop the loads; the process list is still read, as the program reads it.
class BenchPlatform : public tdv::Platform {
 public:
  std::string UserAppDataFolder() override { return real().UserAppDataFolder(); }
  bool ProcessRunning(std::string_view name) override {
    benchmark::DoNotOptimize(real().ProcessRunning(name));
    return false;
  }
  bool FolderExists(const std::string& p) override { return real().FolderExists(p); }
  bool FileExists(const std::string& p) override { return real().FileExists(p); }
  tdv::FsResult MakeFolder(const std::string& p) override { return real().MakeFolder(p); }
  tdv::FsResult CopyOver(const std::string& a, const std::string& b) override {
    return real().CopyOver(a, b);
  }
  tdv::FsResult RemoveFile(const std::string& p) override { return real().RemoveFile(p); }
  tdv::FsResult RemoveTree(const std::string& p) override { return real().RemoveTree(p); }
  tdv::FsResult InspectFile(const std::string& p, tdv::FileFacts& f) override {
    return real().InspectFile(p, f);
  }
  tdv::FsResult ReadWholeFile(const std::string& p, std::string& b) override {
    return real().ReadWholeFile(p, b);
  }
  tdv::FsResult OpenForReading(const std::string& p, std::unique_ptr<tdv::FileReader>& r) override {
    return real().OpenForReading(p, r);
  }
  tdv::FsResult MakeFolderChain(const std::string& p) override { return real().MakeFolderChain(p); }
  tdv::FsResult ReplaceFileContents(const std::string& p, std::string_view b) override {
    return real().ReplaceFileContents(p, b);
  }
  void RemoveStaleTemporaries(const std::string& p) override { real().RemoveStaleTemporaries(p); }
  std::string UserLocalDataFolder() override { return real().UserLocalDataFolder(); }
  tdv::FsResult KeepFile(const std::string& a, const std::string& b) override {
    return real().KeepFile(a, b);
  }
  tdv::FsResult MoveFolder(const std::string& a, const std::string& b) override {
    return real().MoveFolder(a, b);
  }
  tdv::FsResult ListFolder(const std::string& p, std::vector<tdv::FolderEntry>& e) override {
    return real().ListFolder(p, e);
  }
  tdv::FsResult LockFile(const std::string& p, int waitMs,
                         std::unique_ptr<tdv::HeldLock>& held) override {
    return real().LockFile(p, waitMs, held);
  }

 private:
  static tdv::Platform& real() { return tdv::NativePlatform(); }
};

// What Load did before it kept a snapshot: the running test, then each live file replaced by its
// copy in one step.
void LoadWithoutSnapshot(tdv::Platform& fs) {
  if (tdv::IsProcessRunning(fs, Kaleth().executable)) return;
  const tdv::PathBuilder paths(fs.UserAppDataFolder());
  if (!fs.FolderExists(paths.ProfileFolder(Kaleth(), "Work"))) return;
  for (auto name : Kaleth().liveFiles) {
    fs.CopyOver(paths.ProfileFile(Kaleth(), "Work", name), paths.LiveFile(name));
  }
}

enum Variant { kBaseline, kFewerThanKept, kSteady };

void RemoveAllSnapshots(tdv::Platform& fs) {
  for (const auto& s : tdv::ListSnapshots(fs, Kaleth())) tdv::RemoveSnapshot(fs, s);
}

// Mean seconds of one Load, per variant, one entry per round, for the table's rows.
std::vector<double> roundMeans[3];

void BM_Load(benchmark::State& state) {
  Data();
  BenchPlatform fs;
  QuietUi ui;
  tdv::OperationContext ctx{fs, ui, ui};
  NullPage page;
  page.list = "Work";
  page.caption = "Current Profile: Home";
  const auto variant = static_cast<Variant>(state.range(0));
  if (variant == kSteady) {
    // Ten are kept already: every Load takes one and removes the oldest, whose blocks are freed
    // just as the baseline frees those of the files it replaces.
    while (tdv::ListSnapshots(fs, Kaleth()).size() < tdv::kSnapshotsKept) {
      tdv::LoadProfile(Kaleth(), page, ctx);
    }
  }
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (variant == kBaseline) {
      LoadWithoutSnapshot(fs);
    } else {
      tdv::LoadProfile(Kaleth(), page, ctx);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (variant != kBaseline) {
      if (variant == kFewerThanKept) {
        state.PauseTiming();
        RemoveAllSnapshots(fs);
        state.ResumeTiming();
      }
    }
  }
  RemoveAllSnapshots(fs);  // after the timed loop
  if (state.iterations() > 0) {
    roundMeans[variant].push_back(seconds / static_cast<double>(state.iterations()));
  }
  state.SetBytesProcessed(state.iterations() * LoadData::kBytes);
  state.SetLabel(variant == kBaseline        ? "Load without a snapshot"
                 : variant == kFewerThanKept ? "Load with its snapshot, fewer than ten kept"
                                             : "Load with its snapshot, ten kept");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  constexpr int kRounds = 5;
  constexpr const char* kNames[] = {"BM_LoadBaseline", "BM_LoadWithSnapshot",
                                    "BM_LoadWithSnapshotTenKept"};
  for (int round = 1; round <= kRounds; ++round) {
    for (int variant : {kBaseline, kFewerThanKept, kSteady}) {
      const std::string name = std::string(kNames[variant]) + "/round:" + std::to_string(round);
      benchmark::RegisterBenchmark(name.c_str(), BM_Load)
          ->Arg(variant)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(3)
          ->UseRealTime();
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Ratios round by round: each variant against the baseline of its own round.
  const std::vector<double>& base = roundMeans[kBaseline];
  for (int variant : {kFewerThanKept, kSteady}) {
    const std::vector<double>& ours = roundMeans[variant];
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(base.size(), ours.size()); ++i) {
      ratios.push_back(ours[i] / base[i]);
    }
    if (ratios.empty()) continue;
    tdv::bench::EmitRow(
        variant == kFewerThanKept
            ? "Load of 4 x 500 MB with its snapshot, fewer than ten kept (wall)"
            : "Load of 4 x 500 MB with its snapshot, ten kept (wall)",
        tdv::bench::Format("%.0f ms", tdv::bench::Median(ours) * 1000),
        tdv::bench::Format("%.0f ms (Load without a snapshot)", tdv::bench::Median(base) * 1000),
        tdv::bench::Median(ratios), "<= 1.05");
  }
  return 0;
}
