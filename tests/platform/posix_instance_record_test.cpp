#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>

#include "CheckPrevious5.h"
#include "native.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using Clock = std::chrono::steady_clock;

// A private runtime folder and a fixed display for one test, so that records of other tests and
// of real sessions never meet ours.
class Session {
 public:
  explicit Session(const std::string& display = ":71") {
    Save("XDG_RUNTIME_DIR");
    Save("DISPLAY");
    Save("XDG_SESSION_ID");
    Save("WAYLAND_DISPLAY");
    Save("XDG_ACTIVATION_TOKEN");
    Save("HOME");
    Save("XDG_CACHE_HOME");
    fs::create_directory(home());
    ::setenv("HOME", home().c_str(), 1);
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("XDG_RUNTIME_DIR", prefix_.root().c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("XDG_SESSION_ID");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
  }
  ~Session() {
    for (const auto& [name, value] : saved_) {
      if (value.first) {
        ::setenv(name.c_str(), value.second.c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  fs::path root() const { return prefix_.root(); }
  fs::path folder() const { return prefix_.root() / "tarnwick-dornvale"; }
  fs::path home() const { return prefix_.root() / "home"; }
  // Where the guard goes when the runtime folder will not do: the cache folder in the home, in
  // a folder named after this machine.
  fs::path fallback() const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return home() / ".cache" / ("tarnwick-dornvale-session-" + std::string(host));
  }

 private:
  void Save(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::pair{true, std::string(v)} : std::pair{false, ""});
  }
  TempPrefix prefix_;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

// A forked process that runs a function, tells the parent that it got through it, then waits to
// be killed (or ends at once with the function's result when asked to).
class Child {
 public:
  explicit Child(const std::function<int()>& body, bool stay = true) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const char code = static_cast<char>(body());
      if (::write(fds[1], &code, 1) != 1) ::_exit(99);
      if (stay) {
        for (;;) ::pause();
      }
      ::_exit(code);
    }
    ::close(fds[1]);
    if (::read(fds[0], &result_, 1) != 1) result_ = -1;
    ::close(fds[0]);
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  int result() const { return result_; }
  pid_t pid() const { return pid_; }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
  char result_ = 0;
};

const std::string kName(kInstanceMappingName);

TEST(PosixInstanceRecord, LivesWhileAProcessHoldsIt) {
  Session session;
  InstanceRecordSystem& sys = NativeInstanceRecords();
  auto open = [&sys] {
    const auto lock = sys.Lock(kName);
    return sys.OpenOrCreate(kName);
  };

  // A holder in another process: the record that it wrote is seen here, and the file keeps
  // owner-only permissions.
  Child holder([&] {
    auto view = open().release();  // kept for the child's whole life
    if (view->Existed()) return 1;
    view->Write({0xA1B2C3D4, 1});
    return 0;
  });
  ASSERT_EQ(holder.result(), 0);
  {
    auto view = open();
    EXPECT_TRUE(view->Existed());
    EXPECT_EQ(view->Read(), (TInstanceInfo{0xA1B2C3D4, 1}));
  }
  for (const auto& entry : fs::directory_iterator(session.folder())) {
    EXPECT_EQ(fs::status(entry).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
  }
  EXPECT_EQ(fs::status(session.folder()).permissions() & fs::perms::mask, fs::perms::owner_all);

  // Killed while a program that it started still runs: that child inherited nothing, so the
  // record is gone with the holder and the next opener starts from zeros.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child starter([&] {
    auto view = open().release();
    view->Write({0x11111111, 1});
    // Until its exec the new program is a copy of this process, descriptors and all; the
    // close-on-exec pipe tells when that is over.
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0) return 1;
    const pid_t program = ::fork();
    if (program == 0) {
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(execed[1]);
    char c;
    while (::read(execed[0], &c, 1) < 0 && errno == EINTR) {
    }
    return ::write(fds[1], &program, sizeof program) == sizeof program ? 0 : 1;
  });
  pid_t program = 0;
  ASSERT_EQ(::read(fds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_EQ(starter.result(), 0);
  holder.Kill();
  {
    auto view = open();
    EXPECT_TRUE(view->Existed()) << "the second holder still runs";
  }
  starter.Kill();
  auto view = open();
  EXPECT_FALSE(view->Existed());
  EXPECT_EQ(view->Read(), (TInstanceInfo{0, 0}));
  EXPECT_EQ(::kill(program, 0), 0) << "the started program outlived its parent";
  ::kill(program, SIGKILL);
}

TEST(PosixInstanceRecord, ScopedBySessionOrDisplay) {
  Session session;
  struct Case {
    const char* what;
    const char* sessionId;  // nullptr: unset
    const char* display;
    bool sameRecord;
  };
  // The holder below runs without a session id on display ":71".
  const std::vector<Case> cases = {
      {"same display", nullptr, ":71", true},
      {"same server, screen given", nullptr, ":71.0", true},
      {"the local host by name", nullptr, "unix:71", true},
      {"the local host by name, screen given", nullptr, "unix:71.0", true},
      {"the number as X reads it", nullptr, ":071", true},
      {"another display", nullptr, ":72", false},
      {"another display of the local host", nullptr, "unix:72", false},
      {"a server reached over the network", nullptr, "localhost:71", false},
      {"a session id wins over the display", "c7", ":71", false},
  };
  Child holder([] {
    const auto lock = NativeInstanceRecords().Lock(kName);
    NativeInstanceRecords().OpenOrCreate(kName).release();
    return 0;
  });
  ASSERT_EQ(holder.result(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.sessionId) {
      ::setenv("XDG_SESSION_ID", c.sessionId, 1);
    } else {
      ::unsetenv("XDG_SESSION_ID");
    }
    ::setenv("DISPLAY", c.display, 1);
    const auto lock = NativeInstanceRecords().Lock(kName);
    EXPECT_EQ(NativeInstanceRecords().OpenOrCreate(kName)->Existed(), c.sameRecord);
  }
}

TEST(PosixInstanceRecord, AFolderThatIsNotOursIsAnError) {
  struct Case {
    const char* what;
    std::function<void(const Session&)> arrange;
    int code;
  };
  const std::vector<Case> cases = {
      {"no runtime folder, and the cache folder is a file",
       [](const Session& s) {
         ::unsetenv("XDG_RUNTIME_DIR");
         WriteFile(s.home() / ".cache", "x");
       },
       ENOTDIR},
      {"no runtime folder, and the cache folder is open to others",
       [](const Session& s) {
         ::unsetenv("XDG_RUNTIME_DIR");
         fs::create_directory(s.home() / ".cache");
         fs::permissions(s.home() / ".cache", fs::perms::all);
       },
       EACCES},
      {"our folder is a link",
       [](const Session& s) {
         fs::create_directory(s.root() / "elsewhere");
         fs::create_directory_symlink(s.root() / "elsewhere", s.folder());
       },
       ENOTDIR},
      {"our folder is open to others",
       [](const Session& s) {
         fs::create_directory(s.folder());
         fs::permissions(s.folder(), fs::perms::all);
       },
       EACCES},
      {"the record is a link",
       [](const Session& s) {
         fs::create_directory(s.folder());
         fs::permissions(s.folder(), fs::perms::owner_all);
         WriteFile(s.root() / "target", "");
         // The record's hashed file name comes from a real run.
         {
           const auto lock = NativeInstanceRecords().Lock(kName);
           NativeInstanceRecords().OpenOrCreate(kName);
         }
         for (const auto& e : fs::directory_iterator(s.folder())) {
           if (e.path().extension() == ".rec") {
             fs::remove(e.path());
             fs::create_symlink(s.root() / "target", e.path());
           }
         }
       },
       ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    c.arrange(session);
    try {
      const auto lock = NativeInstanceRecords().Lock(kName);
      NativeInstanceRecords().OpenOrCreate(kName);
      ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
      EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(c.code));
      EXPECT_EQ(e.what(), OSErrorMessage(c.code, std::strerror(c.code)));
    }
  }
}

// The record's folder lies in the runtime folder only when nobody but the user can change that;
// otherwise another user could plant the folder's name first and stop every start, or move a
// running copy's folder away and run a second copy. The home is the user's own.
TEST(PosixInstanceRecord, TheRuntimeFolderIsUsedOnlyWhenClosedToOthers) {
  constexpr uid_t kStranger = 65534;
  struct Case {
    const char* what;
    bool asRoot;  // another user's files need root to make
    std::function<void(const Session&, const fs::path& runtime)> arrange;
    bool runtimeUsed;
  };
  const std::vector<Case> cases = {
      {"the user's own, closed to others", false,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::owner_all);
       },
       true},
      {"the user's own, readable by others", false,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                fs::perms::group_exec | fs::perms::others_exec);
       },
       true},
      // Made as the toolkit would make it at its first use, so that every copy finds the same.
      {"missing", false, [](const Session&, const fs::path&) {}, true},
      {"missing, and so is the folder it would be in", false,
       [](const Session& s, const fs::path&) {
         ::setenv("XDG_RUNTIME_DIR", (s.root() / "none" / "run").c_str(), 1);
       },
       false},
      {"a file", false, [](const Session&, const fs::path& r) { WriteFile(r, "x"); }, false},
      {"not set", false, [](const Session&, const fs::path&) { ::unsetenv("XDG_RUNTIME_DIR"); },
       false},
      {"a relative name", false,
       [](const Session&, const fs::path&) { ::setenv("XDG_RUNTIME_DIR", "run", 1); }, false},
      {"writable by the group", false,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::owner_all | fs::perms::group_all);
       },
       false},
      {"open to all without the sticky bit", false,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::all);
       },
       false},
      {"open to all with the sticky bit, the name planted by another user", true,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory(r / "tarnwick-dornvale");
         fs::permissions(r / "tarnwick-dornvale", fs::perms::owner_all);
         if (::chown((r / "tarnwick-dornvale").c_str(), kStranger, kStranger) != 0) std::abort();
       },
       false},
      {"another user's", true,
       [](const Session&, const fs::path& r) {
         fs::create_directory(r);
         fs::permissions(r, fs::perms::owner_all);
         if (::chown(r.c_str(), kStranger, kStranger) != 0) std::abort();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asRoot && ::getuid() != 0) {
      std::cout << "[ SKIPPED  ] \"" << c.what << "\" needs root to make another user's files\n";
      continue;
    }
    Session session;
    const fs::path runtime = session.root() / "run";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    c.arrange(session, runtime);
    {
      const auto lock = NativeInstanceRecords().Lock(kName);
      EXPECT_FALSE(NativeInstanceRecords().OpenOrCreate(kName)->Existed());
    }
    const fs::path used = c.runtimeUsed ? runtime / "tarnwick-dornvale" : session.fallback();
    std::error_code none;
    ASSERT_TRUE(fs::is_directory(used, none)) << used;
    EXPECT_EQ(fs::status(used).permissions() & fs::perms::mask, fs::perms::owner_all);
    std::size_t records = 0;
    for (const auto& e : fs::directory_iterator(used)) records += e.path().extension() == ".rec";
    EXPECT_EQ(records, 1u);
    if (!c.runtimeUsed) {
      EXPECT_FALSE(fs::exists(runtime / "tarnwick-dornvale") &&
                   !fs::is_empty(runtime / "tarnwick-dornvale", none))
          << "something was put into the runtime folder";
    }
  }
}

// Waits for requests on a window's descriptor, as the event loop does.
std::vector<std::string> TakeFor(AppWindow& window, std::chrono::milliseconds wait) {
  std::vector<std::string> tokens;
  window.onActivate = [&tokens](const std::string& t) { tokens.push_back(t); };
  const auto end = Clock::now() + wait;
  while (Clock::now() < end) {
    pollfd p{window.ActivationDescriptor(), POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) window.TakeRequests();
  }
  return tokens;
}

TEST(PosixAppWindow, LaterCopiesReachItOverItsSocket) {
  Session session;
  auto window = CreateAppWindow();
  ASSERT_NE(window->Handle(), 0u);
  ASSERT_GE(window->ActivationDescriptor(), 0);
  EXPECT_NE(CreateAppWindow()->Handle(), window->Handle());

  Child plain([&] {
    NativeInstanceRecords().Activate(window->Handle());
    return 0;
  });
  Child wayland([&] {
    ::setenv("XDG_ACTIVATION_TOKEN", "token-42", 1);
    NativeInstanceRecords().Activate(window->Handle());
    return 0;
  });
  Child wrongHandle([&] {
    NativeInstanceRecords().Activate(window->Handle() ^ 1);
    return 0;
  });
  auto tokens = TakeFor(*window, std::chrono::milliseconds(300));
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(tokens, (std::vector<std::string>{"", "token-42"}));
}

TEST(PosixAppWindow, AnotherUserIsTurnedAway) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Session session;
  auto window = CreateAppWindow();
  // Open the folder so that the other user can reach the socket at all; the peer check alone
  // has to turn it away.
  fs::permissions(session.root(), fs::perms::all);
  fs::permissions(session.folder(), fs::perms::all);
  for (const auto& e : fs::directory_iterator(session.folder())) {
    fs::permissions(e.path(), fs::perms::all);
  }
  Child stranger([&] {
    if (::setuid(65534) != 0) return 1;
    // The other user's own lookups would refuse our folder, so it speaks to the socket directly.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    for (const auto& e : fs::directory_iterator(session.folder())) {
      if (e.path().extension() == ".sock") {
        std::strncpy(address.sun_path, e.path().c_str(), sizeof address.sun_path - 1);
      }
    }
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
    char head[32];
    std::snprintf(head, sizeof head, "activate %08x\n\n", window->Handle());
    if (::write(s, head, std::strlen(head)) < 0) return 3;
    ::close(s);
    return 0;
  });
  ASSERT_EQ(stranger.result(), 0);
  EXPECT_TRUE(TakeFor(*window, std::chrono::milliseconds(200)).empty());
}

TEST(PosixAppWindow, AFrozenOrVanishedCopyDoesNotHoldUpTheCaller) {
  Session session;
  std::uint32_t frozenHandle = 0;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Child frozen([&] {
    auto* w = CreateAppWindow().release();
    const std::uint32_t h = w->Handle();
    return ::write(fds[1], &h, sizeof h) == sizeof h ? 0 : 1;
  });
  ::kill(frozen.pid(), SIGSTOP);
  ASSERT_EQ(::read(fds[0], &frozenHandle, sizeof frozenHandle), 4);
  ::close(fds[0]);
  ::close(fds[1]);

  std::uint32_t goneHandle = 0;
  {
    auto gone = CreateAppWindow();
    goneHandle = gone->Handle();
  }
  // As many requests as thirty copies starting at once, and more.
  for (int i = 0; i < 80; ++i) {
    const auto start = Clock::now();
    NativeInstanceRecords().Activate(i % 2 ? frozenHandle : goneHandle);
    ASSERT_LT(Clock::now() - start, std::chrono::milliseconds(800)) << "call " << i;
  }
  ::kill(frozen.pid(), SIGCONT);
}

}  // namespace
}  // namespace tdv
