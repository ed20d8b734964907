// The process check against a bare walk of /proc that reads every process's comm once, with
// crowds of idle processes added. The two take turns, the one going first changing every round,
// and the ratio is taken pair by pair, so that whatever else the machine does weighs on both.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "companions.h"
#include "native.h"

namespace {

using Clock = std::chrono::steady_clock;

// Idle processes in a process group of their own. They die with the bench however it ends: the
// group is killed on the way out, and each member is killed by the kernel when its parent goes.
class ProcessCrowd {
 public:
  explicit ProcessCrowd(int count) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    leader_ = ::fork();
    if (leader_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() == 1) ::_exit(1);
      for (int i = 1; i < count; ++i) {
        if (::fork() == 0) {
          ::prctl(PR_SET_PDEATHSIG, SIGKILL);
          for (;;) ::pause();
        }
      }
      const char byte = 1;
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    if (leader_ > 0) {
      ::setpgid(leader_, leader_);
      char byte = 0;
      while (::read(ready[0], &byte, 1) < 0 && errno == EINTR) {
      }
    }
    ::close(ready[0]);
  }
  ProcessCrowd(const ProcessCrowd&) = delete;
  ProcessCrowd& operator=(const ProcessCrowd&) = delete;
  ~ProcessCrowd() {
    if (leader_ <= 0) return;
    ::kill(-leader_, SIGKILL);
    // The bench is the members' subreaper, so it collects them all, not only the leader.
    while (::waitpid(-leader_, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  bool ok() const { return leader_ > 0; }

 private:
  pid_t leader_ = -1;
};

std::size_t BareCommScan() {
  std::size_t names = 0;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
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
  return names;
}

template <typename F>
double Millis(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 101;
  // A companion that no test of the program starts, so that every check walks the whole list.
  constexpr const char* kWanted = "Trennic.exe";
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const int extra : {1000, 5000}) {
    ProcessCrowd crowd(extra);
    if (!crowd.ok()) {
      std::fprintf(stderr, "could not start %d processes\n", extra);
      return 1;
    }
    std::vector<double> ours, bare, ratios;
    int found = 0;
    for (int round = -3; round < rounds; ++round) {  // three rounds warm the caches
      double a = 0, b = 0;
      const auto check = [&] { found += tdv::IsProcessRunning(kWanted) ? 1 : 0; };
      const auto scan = [] { BareCommScan(); };
      if (round % 2 == 0) {
        a = Millis(check);
        b = Millis(scan);
      } else {
        b = Millis(scan);
        a = Millis(check);
      }
      if (round < 0) continue;
      ours.push_back(a);
      bare.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf(
        "%d extra processes, %d rounds: check median %.3f ms, bare scan median %.3f ms, "
        "median of pair ratios %.3f; %s found in %d checks\n",
        extra, rounds, tdv::bench::Median(ours), tdv::bench::Median(bare),
        tdv::bench::Median(ratios), kWanted, found);
    tdv::bench::EmitRow(
        "Process check, " + std::to_string(extra) + " extra processes (wall)",
        tdv::bench::Format("%.2f ms", tdv::bench::Median(ours)),
        tdv::bench::Format("%.2f ms", tdv::bench::Median(bare)) + " (bare comm scan)",
        tdv::bench::Median(ratios), found == 0 ? "<= 1.10" : "<= 1.10 (name was running)");
  }
  return 0;
}
