// The crash reporter's own part on a POSIX system, with a probe process that fails in each way.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "crash_checks.h"

extern char** environ;

namespace tdv::test {
namespace {

fs::path ProgramFolder() {
  return fs::read_symlink("/proc/self/exe").parent_path();
}

class CrashProbe : public ::testing::Test {
 protected:
  CrashProbe() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tdv-crash-" + std::to_string(rd()));
    fs::create_directories(root_);
  }
  ~CrashProbe() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // Runs the probe and returns its wait status, or -1 when it did not end in time.
  int Run(const std::string& mode, pid_t& pid) {
    ::setenv("XDG_STATE_HOME", State().c_str(), 1);
    ::setenv("TDV_BOX_RECORD", Record().c_str(), 1);
    const std::string probe = (ProgramFolder() / "crash_probe").string();
    char* const argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(mode.c_str()),
                          nullptr};
    if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
  }

  fs::path State() const { return root_ / "state"; }
  fs::path Record() const { return root_ / "box"; }

  fs::path root_;
};

bool KilledBy(int status, int sig) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == sig;
}

TEST_F(CrashProbe, ReportsFatalSignalsAndEscapedExceptions) {
  const std::string segv = "Fatal signal 11 (Segmentation fault)";
  const std::string thrown =
      "Exception std::runtime_error:\nthrown \"out\" of main, na\xC3\xAFve \\";
  struct Case {
    const char* mode;
    bool blocked;  // the report folder cannot be made
    std::string what;
    std::function<bool(int)> ended;
  };
  const std::vector<Case> cases = {
      {"null", false, segv, [](int s) { return KilledBy(s, SIGSEGV); }},
      {"overflow", false, segv, [](int s) { return KilledBy(s, SIGSEGV); }},
      {"abort", false, "Fatal signal 6 (Aborted)", [](int s) { return KilledBy(s, SIGABRT); }},
      {"throw", false, thrown,
       [](int s) { return s != -1 && WIFEXITED(s) && WEXITSTATUS(s) == 1; }},
      {"null", true, segv, [](int s) { return KilledBy(s, SIGSEGV); }},
      {"throw", true, thrown, [](int s) { return s != -1 && WIFEXITED(s) && WEXITSTATUS(s) == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.blocked ? ", blocked" : ""));
    fs::remove_all(State());
    fs::remove(Record());
    if (c.blocked) {
      fs::create_directories(State());
      std::ofstream(State() / "tarnwick-dornvale") << "not a folder";
    }
    pid_t pid = 0;
    const int status = Run(c.mode, pid);
    EXPECT_TRUE(c.ended(status)) << "wait status " << status;
    ExpectReported(State() / "tarnwick-dornvale", !c.blocked, static_cast<unsigned long>(pid),
                   c.what, "", Record());
  }
}

}  // namespace
}  // namespace tdv::test
