#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "native.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::chrono_literals;

// An xdg-open of our own first on PATH: it writes its process id and arguments, one per line,
// then waits at a gate until the test lets it end.
class FakeOpener {
 public:
  FakeOpener() {
    WriteFile(prefix_.root() / "xdg-open",
              "#!/bin/sh\n"
              "out=\"$(dirname \"$0\")/calls\"\n"
              "{ echo \"$$\"; echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; "
              "echo end; } > \"$out.tmp\"\n"
              "mv \"$out.tmp\" \"$out\"\n"
              "read line < \"$(dirname \"$0\")/gate\"\n");
    fs::permissions(prefix_.root() / "xdg-open", fs::perms::owner_all);
    ::mkfifo((prefix_.root() / "gate").c_str(), 0600);
    oldPath_ = std::getenv("PATH");
    ::setenv("PATH", (prefix_.root().string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeOpener() { ::setenv("PATH", oldPath_.c_str(), 1); }

  // The lines the opener wrote, once it has written them.
  std::vector<std::string> Calls() {
    const fs::path calls = prefix_.root() / "calls";
    for (int i = 0; i < 500 && !fs::exists(calls); ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(calls));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(calls);
    return lines;
  }
  void Release() { std::ofstream(prefix_.root() / "gate") << "\n"; }

 private:
  TempPrefix prefix_;
  std::string oldPath_;
};

TEST(NativeShell, HandsEachTargetToTheOpenerAsOneArgumentAndDoesNotWait) {
  FakeOpener opener;
  struct Case {
    std::string target, argument;
  };
  const Case cases[] = {
      {"https://example.org/update.html?v=6.14", "https://example.org/update.html?v=6.14"},
      {"/opt/tarnwick/Readme Dornvale.txt", "/opt/tarnwick/Readme Dornvale.txt"},
      {"mailto:help@example.org; rm -rf ~ $(touch x) `id` \"'|&",
       "mailto:help@example.org; rm -rf ~ $(touch x) `id` \"'|&"},
      {"--version", "./--version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Open must come back while the opener still runs, as the shell does on Windows.
    auto done = std::async(std::launch::async, [&] {
      ShellRequest request;
      request.target = c.target;
      request.parameters = "ignored";
      request.showCommand = 3;
      NativeShell().Open(request);
    });
    const bool returned = done.wait_for(10s) == std::future_status::ready;
    const std::vector<std::string> calls = opener.Calls();
    ASSERT_EQ(calls.size(), 4u);
    const pid_t pid = std::stoi(calls[0]);
    EXPECT_TRUE(returned);
    EXPECT_EQ(calls[1], "1");
    EXPECT_EQ(calls[2], c.argument);
    // It runs in a session of its own, so it outlives this program's terminal.
    EXPECT_EQ(::getsid(pid), pid);
    opener.Release();
    done.wait();
    // Once the opener ends, it is reaped rather than left as a zombie.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
      gone = ::kill(pid, 0) != 0 && errno == ESRCH;
      if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone);
  }
  EXPECT_FALSE(fs::exists("x"));
}

TEST(NativeShell, MissingOpenerIsPassedOver) {
  const std::string oldPath = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  ShellRequest request;
  request.target = "https://example.org/";
  NativeShell().Open(request);
  ::setenv("PATH", oldPath.c_str(), 1);
}

}  // namespace
}  // namespace tdv
