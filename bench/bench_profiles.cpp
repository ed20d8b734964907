// The process check against a bare walk of /proc, and Save/Load of a 200 MB profile against cp
// followed by sync (our copies are synced to disk before they replace anything).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native.h"
#include "profiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// About a thousand idle processes for the process check to walk through.
class ProcessCrowd {
 public:
  explicit ProcessCrowd(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::pause();
        ::_exit(0);
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~ProcessCrowd() {
    for (pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

ProcessCrowd& Crowd() {
  static ProcessCrowd crowd(1000);
  return crowd;
}

void BM_Baseline_ListProcComm(benchmark::State& state) {
  Crowd();
  for (auto _ : state) {
    std::size_t names = 0;
    DIR* dir = ::opendir("/proc");
    char path[300], buf[64];
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::snprintf(path, sizeof path, "/proc/%s/comm", e->d_name);
      const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (::read(fd, buf, sizeof buf) > 0) ++names;
      ::close(fd);
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_Baseline_ListProcComm)->Unit(benchmark::kMillisecond);

void BM_IsProcessRunning(benchmark::State& state) {
  Crowd();
  for (auto _ : state) benchmark::DoNotOptimize(tdv::IsProcessRunning("Kaleth.exe"));
}
BENCHMARK(BM_IsProcessRunning)->Unit(benchmark::kMillisecond);

// A Kaleth live file set of 200 MB in a Wine prefix on the build's disk.
class ProfileData {
 public:
  ProfileData() : root_(fs::current_path() / "bench-profile-data") {
    fs::remove_all(root_);
    ::setenv("WINEPREFIX", root_.c_str(), 1);
    ::setenv("USER", "bench", 1);
    live_ = fs::path(tdv::GetUserAppDataFolder()) / "Tarnwick Kaleth";
    fs::create_directories(live_);
    const std::string chunk(1 << 20, 'k');
    for (auto name : tdv::Companions()[0].liveFiles) {
      std::ofstream out(live_ / std::string(name), std::ios::binary);
      for (int mb = 0; mb < 50; ++mb) out << chunk;
    }
    ::sync();
  }
  ~ProfileData() { fs::remove_all(root_); }
  const fs::path& live() const { return live_; }
  static constexpr std::int64_t kBytes = 200LL << 20;

 private:
  fs::path root_, live_;
};

struct NullPage : tdv::ProfilePage {
  std::string name, list;
  std::string ListText() const override { return list; }
  bool ListHolds(std::string_view) const override { return true; }
  void AppendToList(const std::string&) override {}
  void RemoveSelectedEntry() override {}
  std::string NameText() const override { return name; }
  void SetNameText(const std::string& t) override { name = t; }
  void SetButtonEnabled(tdv::PageButton, bool) override {}
  void SetProfileCaption(const std::string&) override {}
  std::string ProfileCaption() const override { return {}; }
};

struct QuietUi : tdv::DialogService, tdv::WindowService {
  void Notice(const std::string& t) override { std::fprintf(stderr, "notice: %s\n", t.c_str()); }
  bool AskWarning(const std::string&) override { return true; }
  bool AskConfirm(const std::string&) override { return true; }
  void Error(const std::string&) override {}
  void SetWindowCaption(const std::string&) override {}
  void SetBusyCursor(bool) override {}
};

void Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) {
    ::waitpid(pid, nullptr, 0);
  }
}

void BM_Baseline_CpAndSync(benchmark::State& state) {
  static ProfileData data;
  const fs::path target = data.live() / "cp-target";
  fs::create_directories(target);
  for (auto _ : state) {
    std::vector<std::string> argv = {"cp"};
    for (auto name : tdv::Companions()[0].liveFiles) argv.push_back((data.live() / name).string());
    argv.push_back(target.string());
    Run(argv);
    ::sync();
  }
  state.SetBytesProcessed(state.iterations() * ProfileData::kBytes);
}
BENCHMARK(BM_Baseline_CpAndSync)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SaveThenLoadProfile(benchmark::State& state) {
  static ProfileData data;
  QuietUi ui;
  tdv::OperationContext ctx{tdv::NativePlatform(), ui, ui};
  NullPage page;
  const bool load = state.range(0) == 1;
  if (load) {
    page.name = "Work";
    tdv::SaveProfile(tdv::Companions()[0], page, ctx);
    page.list = "Work";
  }
  for (auto _ : state) {
    if (load) {
      tdv::LoadProfile(tdv::Companions()[0], page, ctx);
    } else {
      page.name = "Work";
      tdv::SaveProfile(tdv::Companions()[0], page, ctx);
    }
  }
  state.SetBytesProcessed(state.iterations() * ProfileData::kBytes);
  state.SetLabel(load ? "Load Profile" : "Save Profile");
}
BENCHMARK(BM_SaveThenLoadProfile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
