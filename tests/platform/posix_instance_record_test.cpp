#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <tuple>

#include "CheckPrevious5.h"
#include "native.h"
#include "posix_folder_trust.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using Clock = std::chrono::steady_clock;

// A private home, runtime folder and a fixed display for one test, so that records of other
// tests and of real sessions never meet ours.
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
  fs::path home() const { return prefix_.root() / "home"; }
  // The guard's folder: the cache folder in the home, in a folder named after this machine.
  fs::path folder() const { return FolderIn(home()); }
  static fs::path FolderIn(const fs::path& home) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return home / ".cache" / ("tarnwick-dornvale-session-" + std::string(host));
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

using Variables = std::vector<std::pair<const char*, const char*>>;

// Sets or, for nullptr, unsets environment variables until destroyed.
class Environment {
 public:
  explicit Environment(const Variables& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Set(name, value);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) Set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void Set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

bool ReachesTheHoldersRecord() {
  const auto lock = NativeInstanceRecords().Lock(kName);
  return NativeInstanceRecords().OpenOrCreate(kName)->Existed();
}

// One copy per user and display: starts of one session that differ in anything else reach the
// same record.
TEST(PosixInstanceRecord, ScopedByTheDisplay) {
  Session session;
  const std::string otherRuntime = (session.root() / "other-run").string();
  struct Case {
    const char* what;
    Variables env;
    bool sameRecord;
  };
  // The holder below runs on display ":71" with a runtime folder and without a session id or a
  // Wayland display.
  const std::vector<Case> cases = {
      {"same display", {}, true},
      {"same server, screen given", {{"DISPLAY", ":71.0"}}, true},
      {"the local host by name", {{"DISPLAY", "unix:71"}}, true},
      {"the local host by name, screen given", {{"DISPLAY", "unix:71.0"}}, true},
      {"the number as X reads it", {{"DISPLAY", ":071"}}, true},
      {"a session id", {{"XDG_SESSION_ID", "c7"}}, true},
      {"no runtime folder", {{"XDG_RUNTIME_DIR", nullptr}}, true},
      {"another runtime folder", {{"XDG_RUNTIME_DIR", otherRuntime.c_str()}}, true},
      {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"everything at once",
       {{"XDG_SESSION_ID", "c9"}, {"XDG_RUNTIME_DIR", nullptr}, {"WAYLAND_DISPLAY", "wayland-1"}},
       true},
      {"another display", {{"DISPLAY", ":72"}}, false},
      {"another display of the local host", {{"DISPLAY", "unix:72"}}, false},
      {"a server reached over the network", {{"DISPLAY", "localhost:71"}}, false},
      {"no X display, only a Wayland one", {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "w"}}, false},
  };
  Child holder([] {
    const auto lock = NativeInstanceRecords().Lock(kName);
    NativeInstanceRecords().OpenOrCreate(kName).release();
    return 0;
  });
  ASSERT_EQ(holder.result(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Environment env(c.env);
    EXPECT_EQ(ReachesTheHoldersRecord(), c.sameRecord);
  }
}

// Without an X display the Wayland socket stands for the display, by the socket itself: a
// name relative to the runtime folder and its full path are one display.
TEST(PosixInstanceRecord, WithoutAnXDisplayScopedByTheWaylandSocket) {
  Session session;
  const fs::path socketPath = session.root() / "wayland-5";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Environment env(Variables{{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", "wayland-5"}});
  Child holder([] {
    const auto lock = NativeInstanceRecords().Lock(kName);
    NativeInstanceRecords().OpenOrCreate(kName).release();
    return 0;
  });
  ASSERT_EQ(holder.result(), 0);
  {
    const Environment sameByPath(Variables{{"WAYLAND_DISPLAY", socketPath.c_str()},
                                           {"XDG_RUNTIME_DIR", nullptr},
                                           {"XDG_SESSION_ID", "c3"}});
    EXPECT_TRUE(ReachesTheHoldersRecord());
  }
  {
    const Environment other(Variables{{"WAYLAND_DISPLAY", "wayland-6"}});
    EXPECT_FALSE(ReachesTheHoldersRecord());
  }
  ::close(listener);
}

TEST(PosixInstanceRecord, AFolderThatIsNotOursIsAnError) {
  struct Case {
    const char* what;
    std::function<void(const Session&)> arrange;
    int code;
    // For a folder that others could change: which one the refusal names, and why.
    std::function<fs::path(const Session&)> refused = nullptr;
    const char* why = "";
  };
  const std::vector<Case> cases = {
      {"the cache folder is a file", [](const Session& s) { WriteFile(s.home() / ".cache", "x"); },
       ENOTDIR},
      {"the cache folder is open to others",
       [](const Session& s) {
         fs::create_directory(s.home() / ".cache");
         fs::permissions(s.home() / ".cache", fs::perms::all);
       },
       EACCES, [](const Session& s) { return s.home() / ".cache"; }, "is writable by every user"},
      {"our folder is a link",
       [](const Session& s) {
         fs::create_directories(s.home() / ".cache");
         fs::create_directory(s.root() / "elsewhere");
         fs::create_directory_symlink(s.root() / "elsewhere", s.folder());
       },
       ENOTDIR},
      {"our folder is open to others",
       [](const Session& s) {
         fs::create_directories(s.folder());
         fs::permissions(s.folder(), fs::perms::all);
       },
       EACCES, [](const Session& s) { return s.folder(); }, "is open to other users"},
      {"the record is a link",
       [](const Session& s) {
         fs::create_directories(s.folder());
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
    } catch (const EFolderRefused& e) {
      ASSERT_TRUE(c.refused) << e.what();
      EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(c.code));
      const std::string text = e.what();
      EXPECT_NE(text.find("\n" + c.refused(session).string() + "\n" + c.why), std::string::npos)
          << text;
    } catch (const EOSError& e) {
      EXPECT_FALSE(c.refused) << e.what();
      EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(c.code));
      EXPECT_EQ(e.what(), OSErrorMessage(c.code, std::strerror(c.code)));
    }
  }
}

// With the umask 002 the user's home and cache folder are writable by the user's group. Where
// that group is the user's private one (named like the user, nobody else in it) the guard
// starts; where another user could write there, it refuses and names the folder.
TEST(PosixInstanceRecord, AGroupWritableHomeIsFineWhereTheGroupIsTheUsersOwn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a user with a private group";
  const group* shared = ::getgrnam("users");
  if (shared == nullptr) GTEST_SKIP() << "no group \"users\" to share";
  const gid_t sharedGid = shared->gr_gid;
  Session session;
  for (fs::path up = session.root(); up.has_relative_path(); up = up.parent_path()) {
    if (up != session.root() &&
        (fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << "other users cannot enter " << up << ", above the temporary folder";
    }
  }
  fs::permissions(session.root(), fs::perms::owner_all | fs::perms::others_exec);
  const fs::path home = session.root() / "user-home";
  const fs::path told = session.root() / "told";
  std::random_device rd;
  const std::string user = "tdvgroup" + std::to_string(rd() % 100000000);
  const auto run = [](const std::string& command) { return std::system(command.c_str()); };
  // -U: a group of the user's own, named like the user, as Debian gives every new user.
  ASSERT_EQ(run("useradd -M -U -d '" + home.string() + "' -s /usr/sbin/nologin " + user), 0);
  struct Remove {
    std::string user;
    // Whether userdel could remove the user changes nothing for the test.
    ~Remove() {
      [[maybe_unused]] int ended = std::system(("userdel " + user + " 2>/dev/null").c_str());
    }
  } remove{user};
  const passwd* pw = ::getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t own = pw->pw_gid;

  struct Case {
    const char* what;
    unsigned homeMode;
    bool homeShared;
    unsigned cacheMode;
    bool cacheShared;
    const char* refused;  // the folder named, below the home; nullptr: the guard starts
    const char* why;
  };
  const std::vector<Case> cases = {
      {"both writable by the user's own group", 0775, false, 0775, false, nullptr, ""},
      {"the cache writable by a shared group", 0755, false, 0775, true, ".cache",
       "is writable by the group \"users\", which is not yours alone"},
      {"the cache writable by every user", 0755, false, 0777, false, ".cache",
       "is writable by every user"},
      {"the cache writable by every user, sticky", 0775, false, 01777, false, nullptr, ""},
      {"the home writable by a shared group", 0775, true, 0700, false, "",
       "is writable by the group \"users\", which is not yours alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home);
    fs::create_directories(home / ".cache");
    WriteFile(told, "");
    for (const auto& [path, mode, sharedGroup] :
         {std::tuple{home, c.homeMode, c.homeShared},
          std::tuple{home / ".cache", c.cacheMode, c.cacheShared}}) {
      ASSERT_EQ(::chown(path.c_str(), uid, sharedGroup ? sharedGid : own), 0);
      ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    ASSERT_EQ(::chown(told.c_str(), uid, own), 0);
    Child guard(
        [&] {
          if (::setgroups(0, nullptr) != 0 || ::setgid(own) != 0 || ::setuid(uid) != 0) return 1;
          ::umask(002);
          ::setenv("HOME", home.c_str(), 1);
          try {
            return ReachesTheHoldersRecord() ? 3 : 0;
          } catch (const EFolderRefused& e) {
            std::ofstream(told) << e.what();
            return 4;
          } catch (const EOSError&) {
            return 5;
          }
        },
        false);
    const std::string text = ReadFile(told);
    if (c.refused == nullptr) {
      EXPECT_EQ(guard.result(), 0) << text;
      std::error_code none;
      EXPECT_TRUE(fs::is_directory(Session::FolderIn(home), none));
    } else {
      ASSERT_EQ(guard.result(), 4);
      const fs::path folder = *c.refused ? home / c.refused : home;
      EXPECT_NE(text.find("\n" + folder.string() + "\n" + c.why), std::string::npos) << text;
      EXPECT_NE(text.find("chmod go-w '" + folder.string() + "'"), std::string::npos) << text;
    }
  }
}

// Who counts as able to replace a folder's entries, from the folder's facts alone.
TEST(PosixFolderTrust, OnlyAnotherUserWhoCanWriteThereCountsAsAbleToReplace) {
  struct Case {
    const char* what;
    FolderFacts folder;
    const char* why;
  };
  const auto facts = [](unsigned owner, unsigned mode, const char* group,
                        std::vector<std::string> members) {
    return FolderFacts{owner, mode, owner == 1000 ? "ann" : "bob", group, std::move(members)};
  };
  const std::vector<Case> cases = {
      {"closed", facts(1000, 0755, "staff", {"ann", "bob"}), ""},
      {"the private group", facts(1000, 0775, "ann", {"ann"}), ""},
      {"the private group, nobody named", facts(1000, 0775, "ann", {}), ""},
      {"a group named like the user with another member", facts(1000, 0775, "ann", {"ann", "bob"}),
       "is writable by the group \"ann\", which is not yours alone"},
      {"a group of others", facts(1000, 0775, "staff", {"ann"}),
       "is writable by the group \"staff\", which is not yours alone"},
      {"every user", facts(1000, 0777, "ann", {"ann"}), "is writable by every user"},
      {"every user, sticky", facts(1000, 01777, "ann", {"ann"}), ""},
      {"root's", facts(0, 0755, "root", {}), ""},
      {"another user's", facts(1001, 0755, "bob", {"bob"}), "belongs to the user \"bob\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WhyOthersCanReplace(c.folder, 1000, "ann"), c.why) << c.what;
  }
  EXPECT_EQ(MendingCommand(facts(1000, 0775, "staff", {}), "/home/ann's", 1000, "ann"),
            "chmod go-w '/home/ann'\\''s'");
  EXPECT_EQ(MendingCommand(facts(1001, 0755, "bob", {}), "/home/ann", 1000, "ann"),
            "sudo chown 'ann' '/home/ann'");
}

// The folder is the one in the home whatever the runtime and cache folders are: they differ from
// one start to the next, and a copy that looked there would miss the running one. Nothing goes
// into a runtime folder, which another user might be able to change.
TEST(PosixInstanceRecord, TheFolderIsInTheHomeWhateverTheRuntimeFolder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& runtime)> arrange;
  };
  const auto make = [](const fs::path& r, fs::perms perms) {
    fs::create_directory(r);
    fs::permissions(r, perms);
  };
  const std::vector<Case> cases = {
      {"the user's own, closed to others",
       [&](const fs::path& r) { make(r, fs::perms::owner_all); }},
      {"open to all", [&](const fs::path& r) { make(r, fs::perms::all); }},
      {"missing", [](const fs::path&) {}},
      {"a file", [](const fs::path& r) { WriteFile(r, "x"); }},
      {"not set", [](const fs::path&) { ::unsetenv("XDG_RUNTIME_DIR"); }},
      {"a relative name", [](const fs::path&) { ::setenv("XDG_RUNTIME_DIR", "run", 1); }},
      {"a cache folder elsewhere",
       [&](const fs::path& r) {
         make(r, fs::perms::owner_all);
         ::setenv("XDG_CACHE_HOME", r.c_str(), 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session;
    const fs::path runtime = session.root() / "run";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    c.arrange(runtime);
    EXPECT_FALSE(ReachesTheHoldersRecord());
    std::error_code none;
    ASSERT_TRUE(fs::is_directory(session.folder(), none)) << session.folder();
    EXPECT_EQ(fs::status(session.folder()).permissions() & fs::perms::mask, fs::perms::owner_all);
    std::size_t records = 0;
    for (const auto& e : fs::directory_iterator(session.folder())) {
      records += e.path().extension() == ".rec";
    }
    EXPECT_EQ(records, 1u);
    EXPECT_FALSE(fs::is_directory(runtime) && !fs::is_empty(runtime, none))
        << "something was put into the runtime folder";
  }
}

// A relative HOME names no folder of the user's (it would be taken from wherever the program was
// started): the guard's folder goes to the home that the password database names.
TEST(PosixInstanceRecord, ARelativeHomeGivesWayToThePasswordDatabase) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a user whose home the test owns";
  Session session;
  const fs::path home = session.root() / "user-home";
  const fs::path start = session.root() / "start";
  for (fs::path up = session.root(); up.has_relative_path(); up = up.parent_path()) {
    if (up != session.root() &&
        (fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none) {
      GTEST_SKIP() << "other users cannot enter " << up << ", above the temporary folder";
    }
  }
  fs::permissions(session.root(), fs::perms::owner_all | fs::perms::others_exec);
  std::random_device rd;
  const std::string user = "tdvguard" + std::to_string(rd() % 100000000);
  const auto run = [](const std::string& command) { return std::system(command.c_str()); };
  ASSERT_EQ(run("useradd -M -N -d '" + home.string() + "' -s /usr/sbin/nologin " + user), 0);
  struct Remove {
    std::string user;
    // Whether userdel could remove the user changes nothing for the test.
    ~Remove() { [[maybe_unused]] int ended = std::system(("userdel " + user).c_str()); }
  } remove{user};
  const passwd* pw = ::getpwnam(user.c_str());
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  for (const fs::path& f : {home, start}) {
    fs::create_directory(f);
    ASSERT_EQ(::chown(f.c_str(), uid, gid), 0);
  }

  Child guard(
      [&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 1;
        if (::chdir(start.c_str()) != 0) return 2;
        ::setenv("HOME", "home", 1);
        try {
          return ReachesTheHoldersRecord() ? 3 : 0;
        } catch (const EOSError&) {
          return 4;
        }
      },
      false);
  ASSERT_EQ(guard.result(), 0);
  std::error_code none;
  EXPECT_TRUE(fs::is_directory(Session::FolderIn(home), none)) << "no guard folder in the home";
  EXPECT_FALSE(fs::exists(start / "home", none)) << "the guard's folder went below the start";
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
  for (const fs::path& f :
       {session.root(), session.home(), session.home() / ".cache", session.folder()}) {
    fs::permissions(f, fs::perms::all);
  }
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

TEST(PosixAppWindow, CommandsFindTheCopiesOfTheirLiveFolderFromAnySession) {
  Session session;
  ::setenv("DISPLAY", ":1", 1);
  auto first = CreateAppWindow();
  first->WorkOn("/prefix/live");
  ::setenv("DISPLAY", ":2", 1);
  auto second = CreateAppWindow();
  second->WorkOn("/prefix/live");
  auto elsewhere = CreateAppWindow();
  elsewhere->WorkOn("/other/live");
  Child killed([] {
    CreateAppWindow().release()->WorkOn("/prefix/live");
    return 0;
  });
  killed.Kill();

  InstanceRecordSystem& records = NativeInstanceRecords();
  const auto handles = [](std::initializer_list<const AppWindow*> windows) {
    std::vector<std::uint32_t> h;
    for (const AppWindow* w : windows) h.push_back(w->Handle());
    return h;
  };
  ::setenv("DISPLAY", ":1", 1);
  EXPECT_EQ(records.CopiesOn("/prefix/live"), handles({first.get(), second.get()}));
  // An ssh login has no display: the newest.
  ::unsetenv("DISPLAY");
  EXPECT_EQ(records.CopiesOn("/prefix/live"), handles({second.get(), first.get()}));
  EXPECT_EQ(records.CopiesOn("/other/live"), handles({elsewhere.get()}));
  EXPECT_TRUE(records.CopiesOn("/prefix").empty());
  second.reset();
  EXPECT_EQ(records.CopiesOn("/prefix/live"), handles({first.get()}));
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
