// The crash reporter's own part on a POSIX system, with a probe process that fails in each way.
#include <grp.h>
#include <pwd.h>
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

// A user of this machine made for one test, with its home in the test's folder. Only root can
// make one; it is removed again on every path.
class ScratchUser {
 public:
  explicit ScratchUser(const fs::path& home) {
    std::random_device rd;
    name_ = "tdvtest" + std::to_string(rd() % 100000000);
    if (Run({"useradd", "-M", "-N", "-d", home.string(), "-s", "/usr/sbin/nologin", name_}) != 0) {
      name_.clear();
      return;
    }
    const passwd* pw = ::getpwnam(name_.c_str());
    if (pw == nullptr) return;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    fs::create_directories(home);
    if (::chown(home.c_str(), uid_, gid_) != 0) uid_ = 0;
  }
  ~ScratchUser() {
    if (!name_.empty()) Run({"userdel", name_});
  }
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;

  bool made() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

 private:
  static int Run(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// Without HOME, or with a relative one (which would name a folder below wherever the program was
// started), the report goes to the home that the password database names, never to a shared
// folder such as /tmp, where another user could have made the report folder first.
TEST_F(CrashProbe, WithoutHomeTheReportGoesToTheUsersOwnHome) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a user whose home the test owns";
  const fs::path home = root_ / "home";
  ScratchUser user(home);
  ASSERT_TRUE(user.made()) << "useradd failed";
  // The scratch user may not be able to enter the build folder (a clone below a home of mode
  // 0700), so it runs copies of the probe and its helper from the test's own folder, which it
  // can reach.
  for (fs::path up = root_.parent_path(); up.has_relative_path(); up = up.parent_path()) {
    if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << "other users cannot enter " << up << ", above the temporary folder";
    }
  }
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  for (const char* name : {"crash_probe", "dornvale-crash-report"}) {
    fs::copy_file(ProgramFolder() / name, bin / name);
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::group_read | fs::perms::others_exec |
                                    fs::perms::others_read);
  }
  fs::permissions(bin, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string probe = (bin / "crash_probe").string();
  const std::string record = (home / "box").string();
  // Started from a folder of the user's, where a relative HOME would take the report.
  const fs::path start = root_ / "start";
  fs::create_directories(start);
  ASSERT_EQ(::chown(start.c_str(), user.uid(), user.gid()), 0);
  for (const char* homeVariable : {static_cast<const char*>(nullptr), "home"}) {
    SCOPED_TRACE(homeVariable ? "HOME=home" : "no HOME");
    fs::remove_all(home / ".local");
    fs::remove(record);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid()) != 0 || ::setuid(user.uid()) != 0 ||
          ::chdir(start.c_str()) != 0) {
        ::_exit(120);
      }
      if (homeVariable) {
        ::setenv("HOME", homeVariable, 1);
      } else {
        ::unsetenv("HOME");
      }
      ::unsetenv("XDG_STATE_HOME");
      ::setenv("TDV_BOX_RECORD", record.c_str(), 1);
      ::execl(probe.c_str(), probe.c_str(), "abort", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(KilledBy(status, SIGABRT)) << "wait status " << status;
    ExpectReported(home / ".local" / "state" / "tarnwick-dornvale", true,
                   static_cast<unsigned long>(pid), "Fatal signal 6 (Aborted)", "", record);
    EXPECT_EQ(
        fs::status(home / ".local" / "state" / "tarnwick-dornvale").permissions() & fs::perms::mask,
        fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(start / "home")) << "the report went below the start folder";
  }
}

}  // namespace
}  // namespace tdv::test
