// The built program, started as a user starts it, on virtual displays: one copy per session,
// hand-over to the running copy, and what happens when things go wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

#include "guard_x11.h"
#include "instance_record.h"

namespace tdv::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kTitle = "Tarnwick Dornvale";
const std::string kReportTitle = "Tarnwick Dornvale: error report";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GuardE2E : public ::testing::Test {
 protected:
  GuardE2E() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tdv-e2e-" + std::to_string(rd()));
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "home");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
    // The copies run without a session bus; without this, dbus-launch (where dbus-x11 is
    // installed) starts one for each that outlives the test.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
  ~GuardE2E() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  std::map<std::string, std::string> Env(const VirtualDisplay& d) const {
    return {{"DISPLAY", d.name()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"HOME", (root_ / "home").string()},
            {"WINEPREFIX", (root_ / "wine").string()},
            {"USER", "tester"},
            {"XDG_STATE_HOME", ""},
            {"XDG_SESSION_ID", ""},
            {"WAYLAND_DISPLAY", ""},
            {"XDG_ACTIVATION_TOKEN", ""},
            {"QT_QPA_PLATFORM", "xcb"}};
  }

  std::unique_ptr<Process> Start(const VirtualDisplay& d,
                                 std::map<std::string, std::string> extra = {}, int startFd = -1,
                                 const std::vector<std::string>& argv = {TDV_DORNVALE_EXE}) {
    auto env = Env(d);
    for (auto& [k, v] : extra) env[k] = v;
    return std::make_unique<Process>(argv, env, startFd);
  }

  // The main window of a copy, once it is shown.
  std::optional<TopWindow> MainWindowOf(VirtualDisplay& d, Process& p,
                                        milliseconds limit = milliseconds(5000)) {
    std::optional<TopWindow> found;
    WaitFor(
        [&] {
          for (const TopWindow& w : d.WindowsNamed(kTitle)) {
            if (w.pid == p.pid()) found = w;
          }
          return found.has_value();
        },
        limit);
    return found;
  }

  // The guard's folder, in the home and named after the machine.
  fs::path Folder() const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return root_ / "home" / ".cache" / ("tarnwick-dornvale-session-" + std::string(host));
  }

  std::vector<fs::path> FilesEndingIn(const std::string& extension) const {
    std::vector<fs::path> found;
    if (!fs::exists(Folder())) return found;
    for (const auto& e : fs::directory_iterator(Folder())) {
      if (e.path().extension() == extension) found.push_back(e.path());
    }
    return found;
  }

  TInstanceInfo Record() const {
    const auto files = FilesEndingIn(".rec");
    EXPECT_EQ(files.size(), 1u);
    InstanceInfoBytes bytes{};
    if (files.size() == 1) {
      const std::string data = ReadAll(files[0]);
      if (data.size() == bytes.size()) std::copy(data.begin(), data.end(), bytes.begin());
    }
    return DecodeInstanceInfo(bytes);
  }

  // The token that the only listening copy registered, read from its socket's name.
  std::uint32_t OnlyToken() const {
    const auto sockets = FilesEndingIn(".sock");
    EXPECT_EQ(sockets.size(), 1u);
    if (sockets.size() != 1) return 0;
    const std::string stem = sockets[0].stem().string();
    return static_cast<std::uint32_t>(std::stoul(stem.substr(stem.find('-') + 1), nullptr, 16));
  }

  std::string Report() const {
    const fs::path folder = root_ / "home" / ".local" / "state" / "tarnwick-dornvale";
    if (!fs::exists(folder)) return {};
    for (const auto& e : fs::directory_iterator(folder)) return ReadAll(e.path());
    return {};
  }

  fs::path root_;
  VirtualDisplay display_;
};

TEST_F(GuardE2E, ASecondStartHandsOverToTheFirst) {
  auto first = Start(display_);
  const auto window = MainWindowOf(display_, *first);
  ASSERT_TRUE(window) << "the first copy shows no window";
  const std::uint32_t token = OnlyToken();
  EXPECT_NE(token, 0u);
  EXPECT_NE(token, static_cast<std::uint32_t>(first->pid()));
  EXPECT_EQ(Record(), (TInstanceInfo{token, 1}));

  const Window cover = display_.Cover();
  ASSERT_EQ(display_.Focus(), cover);
  // A copy that created its application object would die on this platform name: the hand-over
  // must happen before.
  auto second = Start(display_, {{"QT_QPA_PLATFORM", "no-such-platform"}});
  const auto started = Clock::now();
  EXPECT_TRUE(ExitedWith(second->Wait(milliseconds(1000)), 0));
  EXPECT_LT(Clock::now() - started, milliseconds(1000));

  const bool front = WaitFor(
      [&] {
        const auto all = display_.Windows();
        return !all.empty() && all.front().id == window->id && display_.Focus() == window->id;
      },
      milliseconds(2000));
  EXPECT_TRUE(front) << "the first copy's window did not come to the front: top "
                     << display_.Windows().front().name << ", focus " << display_.Focus()
                     << ", window " << window->id;
  EXPECT_EQ(display_.WindowsNamed(kTitle).size(), 1u);
  EXPECT_EQ(Record(), (TInstanceInfo{token, 1}));

  // Closing the window ends the run in order: the copy withdraws and the next start is first.
  display_.Close(window->id);
  EXPECT_TRUE(ExitedWith(first->Wait(milliseconds(5000)), 0));
  EXPECT_EQ(Record(), (TInstanceInfo{0, 0}));
  EXPECT_TRUE(FilesEndingIn(".sock").empty());
  auto next = Start(display_);
  ASSERT_TRUE(MainWindowOf(display_, *next));
  EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
}

TEST_F(GuardE2E, AFrozenOrKilledFirstCopyNeverBlocksTheNext) {
  auto first = Start(display_);
  ASSERT_TRUE(MainWindowOf(display_, *first));
  first->Signal(SIGSTOP);
  auto second = Start(display_);
  EXPECT_TRUE(ExitedWith(second->Wait(milliseconds(1500)), 0)) << "hangs on a frozen copy";
  first->Signal(SIGCONT);

  first->Signal(SIGKILL);
  first->Wait(milliseconds(2000));
  auto third = Start(display_);
  ASSERT_TRUE(MainWindowOf(display_, *third)) << "a killed copy blocked the next start";
  EXPECT_TRUE(third->Running());
  EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
}

TEST_F(GuardE2E, ThirtyCopiesAtTheSameInstantLeaveOneRunning) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<std::unique_ptr<Process>> copies;
  for (int i = 0; i < 30; ++i) copies.push_back(Start(display_, {}, gate[0]));
  ::close(gate[0]);
  ::close(gate[1]);  // every copy starts now

  // All but one hand over and end; the one that registered stays.
  std::vector<Process*> running;
  WaitFor(
      [&] {
        running.clear();
        for (auto& c : copies) {
          if (c->Running()) running.push_back(c.get());
        }
        return running.size() <= 1;
      },
      milliseconds(10000));
  for (auto& c : copies) {
    if (!c->Running()) {
      EXPECT_TRUE(ExitedWith(c->Wait(milliseconds(0)), 0));
    }
  }
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(MainWindowOf(display_, *running[0]));
  EXPECT_EQ(display_.WindowsNamed(kTitle).size(), 1u);
  EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
}

TEST_F(GuardE2E, ACopyOnAnotherDisplayRunsToo) {
  auto first = Start(display_);
  ASSERT_TRUE(MainWindowOf(display_, *first));
  VirtualDisplay other;
  auto second = Start(other);
  EXPECT_TRUE(MainWindowOf(other, *second));
  EXPECT_TRUE(second->Running());
  EXPECT_TRUE(first->Running());
}

TEST_F(GuardE2E, ARecordThatCannotBeCreatedGoesToTheCrashReporter) {
  // Where the guard's folder would go there is a file.
  std::ofstream(root_ / "home" / ".cache") << "x";
  auto copy = Start(display_);
  std::vector<TopWindow> boxes;
  ASSERT_TRUE(WaitFor(
      [&] {
        boxes = display_.WindowsNamed(kReportTitle);
        return !boxes.empty();
      },
      milliseconds(5000)));
  EXPECT_TRUE(display_.WindowsNamed(kTitle).empty()) << "a main window appeared";
  EXPECT_NE(Report().find("System Error.  Code: 20.\nNot a directory"), std::string::npos)
      << Report();
  display_.Close(boxes.front().id);
  EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(3000)), 1));
}

// A cache folder that every user may write to is the user's to mend, not a fault of the
// program: a box names the folder and what to do, no report is written, and the start ends.
TEST_F(GuardE2E, ACacheFolderOpenToOthersIsToldInABoxWithoutAReport) {
  const fs::path cache = root_ / "home" / ".cache";
  fs::create_directory(cache);
  fs::permissions(cache, fs::perms::all);
  auto copy = Start(display_);
  std::vector<TopWindow> boxes;
  ASSERT_TRUE(WaitFor(
      [&] {
        boxes = display_.WindowsNamed("Error");
        return !boxes.empty();
      },
      milliseconds(5000)));
  EXPECT_EQ(boxes.front().pid, copy->pid());
  EXPECT_TRUE(display_.WindowsNamed(kTitle).empty()) << "a main window appeared";
  EXPECT_TRUE(display_.WindowsNamed(kReportTitle).empty()) << "a crash report box appeared";
  display_.Close(boxes.front().id);
  EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(3000)), 1));
  EXPECT_EQ(Report(), "");
  EXPECT_FALSE(fs::exists(Folder())) << "the guard's folder was made in " << cache;
}

// Without a display the window's start ends with one line on standard error and exit code 2, not
// in the toolkit's abort and a crash report; a command keeps its own exit code when its box
// cannot be shown.
TEST_F(GuardE2E, WithoutADisplayTheStartEndsWithOneLine) {
  const fs::path errors = root_ / "stderr";
  const fs::path archive = root_ / "Work.dornvale";
  std::ofstream(archive) << "not looked at";
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::map<std::string, std::string> none = {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  const std::map<std::string, std::string> unreachable = {{"DISPLAY", ":999"}};
  const std::string noDisplay =
      "Tarnwick Dornvale: no window can be shown: no display is set (DISPLAY, WAYLAND_DISPLAY).\n";
  const std::vector<Case> cases = {
      {"no display", none, {}, 2, noDisplay},
      {"no display, an archive to open", none, {archive.string()}, 2, noDisplay},
      {"a display that cannot be opened",
       unreachable,
       {},
       2,
       "Tarnwick Dornvale: no window can be shown: the display \":999\" cannot be opened with "
       "the platform \"xcb\" of QT_QPA_PLATFORM.\n"},
      {"a command's box on a display that cannot be opened",
       unreachable,
       {"--box", "load", "Kaleth", "NoSuch"},
       4,
       "Kaleth has no profile 'NoSuch'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = Env(display_);
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> argv = {TDV_DORNVALE_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process copy(argv, env, -1, errors.string());
    EXPECT_TRUE(ExitedWith(copy.Wait(milliseconds(10000)), c.status));
    EXPECT_EQ(ReadAll(errors), c.said);
    EXPECT_EQ(Report(), "");
  }
}

// A display has several names; the guard must see one session behind all of them.
TEST_F(GuardE2E, EveryNameOfTheDisplayIsOneSession) {
  auto first = Start(display_);
  ASSERT_TRUE(MainWindowOf(display_, *first));
  for (const std::string& alias :
       {"unix" + display_.name(), display_.name() + ".0", "unix" + display_.name() + ".0"}) {
    SCOPED_TRACE(alias);
    // A copy that did not hand over would die on the platform name.
    auto second = Start(display_, {{"DISPLAY", alias}, {"QT_QPA_PLATFORM", "no-such-platform"}});
    EXPECT_TRUE(ExitedWith(second->Wait(milliseconds(1500)), 0)) << "a second copy ran";
  }
  EXPECT_EQ(display_.WindowsNamed(kTitle).size(), 1u);
  EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
}

// The toolkit's own options never reach it: "-platform offscreen" would register an invisible
// copy that every later start hands over to. To the program they are unknown options.
TEST_F(GuardE2E, ToolkitOptionsOnTheCommandLineDoNothing) {
  const std::vector<std::vector<std::string>> commands = {
      {TDV_DORNVALE_EXE, "-platform", "offscreen"},
      {TDV_DORNVALE_EXE, "-display", ":9999"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[1] + " " + command[2]);
    auto copy = Start(display_, {}, -1, command);
    EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(5000)), 2));
    EXPECT_TRUE(display_.WindowsNamed(kTitle).empty());
  }
  // Nothing registered: the next start runs.
  auto next = Start(display_);
  EXPECT_TRUE(MainWindowOf(display_, *next));
}

// A logout without a session manager, kill, Ctrl+C and a closed terminal end the program as
// File, Exit does: the windows write the settings file and the copy withdraws from the record.
TEST_F(GuardE2E, EndRequestsCloseTheWindowsInOrder) {
  const fs::path live =
      root_ / "wine" / "drive_c" / "users" / "tester" / "AppData" / "Roaming" / "Tarnwick Kaleth";
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // Written by hand in UTF-8; the program writes UTF-16LE, so its write shows.
    fs::create_directories(live);
    std::ofstream(live / "Dornvale.ini", std::ios::binary)
        << "\xEF\xBB\xBF[Dornvale Options\\KalethComboBox_Items]\nCount=1\nItem0=Evening\n";
    auto copy = Start(display_);
    ASSERT_TRUE(MainWindowOf(display_, *copy));
    copy->Signal(sig);
    EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(5000)), 0));
    EXPECT_EQ(Record(), (TInstanceInfo{0, 0}));
    EXPECT_TRUE(FilesEndingIn(".sock").empty());
    const std::string text = ReadAll(live / "Dornvale.ini");
    ASSERT_EQ(text.substr(0, 2), "\xFF\xFE") << "the settings file was not written";
    std::string narrow;
    for (std::size_t i = 2; i < text.size(); i += 2) narrow += text[i];
    EXPECT_NE(narrow.find("NormPos="), std::string::npos) << narrow;
    EXPECT_NE(narrow.find("[Dornvale Options\\KalethComboBox_Items]\r\nCount=1\r\nItem0=Evening"),
              std::string::npos)
        << narrow;
  }
}

// Starts from one desktop session differ in their environment: a terminal of another login, a
// launcher that sets the runtime folder or the Wayland display for some programs only. One copy
// runs on the display, whichever of two starts comes first; the other hands over and ends.
TEST_F(GuardE2E, StartsThatDifferInTheirEnvironmentShareOneCopy) {
  using Env = std::map<std::string, std::string>;
  const fs::path otherRuntime = root_ / "other-runtime";
  fs::create_directory(otherRuntime);
  fs::permissions(otherRuntime, fs::perms::owner_all);
  const fs::path openRuntime = root_ / "open-runtime";
  fs::create_directory(openRuntime);
  fs::permissions(openRuntime, fs::perms::all);
  const std::vector<std::pair<const char*, Env>> variants = {
      {"no runtime folder", {{"XDG_RUNTIME_DIR", ""}}},
      {"another runtime folder", {{"XDG_RUNTIME_DIR", otherRuntime.string()}}},
      {"a runtime folder open to all", {{"XDG_RUNTIME_DIR", openRuntime.string()}}},
      {"a missing runtime folder", {{"XDG_RUNTIME_DIR", (root_ / "gone").string()}}},
      {"a session id", {{"XDG_SESSION_ID", "c7"}}},
      {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}},
  };
  for (const auto& [what, variant] : variants) {
    for (const bool variantFirst : {false, true}) {
      SCOPED_TRACE(std::string(what) + (variantFirst ? ", started first" : ", started second"));
      auto first = Start(display_, variantFirst ? variant : Env{});
      const auto window = MainWindowOf(display_, *first);
      ASSERT_TRUE(window) << "the first copy shows no window";
      Env second = variantFirst ? Env{} : variant;
      // A copy that did not hand over would die on the platform name.
      second["QT_QPA_PLATFORM"] = "no-such-platform";
      auto later = Start(display_, second);
      EXPECT_TRUE(ExitedWith(later->Wait(milliseconds(1500)), 0)) << "a second copy ran";
      EXPECT_EQ(display_.WindowsNamed(kTitle).size(), 1u);
      EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
      display_.Close(window->id);
      EXPECT_TRUE(ExitedWith(first->Wait(milliseconds(5000)), 0));
    }
  }
}

// A copy on a platform that shows no windows would become the running copy that every later
// start hands over to, and the user would see nothing. It ends at once with a word on standard
// error, before it has touched the guard's folder, before and after a copy with a window.
TEST_F(GuardE2E, APlatformWithoutWindowsNeverBecomesTheRunningCopy) {
  const fs::path errors = root_ / "stderr";
  const auto startWindowless = [&](const std::string& platform) {
    auto env = Env(display_);
    env["QT_QPA_PLATFORM"] = platform;
    return std::make_unique<Process>(std::vector<std::string>{TDV_DORNVALE_EXE}, env, -1,
                                     errors.string());
  };
  const std::vector<std::string> platforms = {"offscreen", "minimal", "Offscreen",
                                              "offscreen:configfile=/none", "xcb;offscreen"};
  for (const std::string& platform : platforms) {
    SCOPED_TRACE(platform);
    auto copy = startWindowless(platform);
    EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(3000)), 1));
    EXPECT_NE(ReadAll(errors).find("shows no windows"), std::string::npos) << ReadAll(errors);
    EXPECT_FALSE(fs::exists(Folder())) << "the guard's folder was made";
  }

  auto first = Start(display_);
  const auto window = MainWindowOf(display_, *first);
  ASSERT_TRUE(window) << "a copy with a window did not start";
  auto late = startWindowless("offscreen");
  EXPECT_TRUE(ExitedWith(late->Wait(milliseconds(3000)), 1));
  EXPECT_EQ(Record(), (TInstanceInfo{OnlyToken(), 1}));
  EXPECT_TRUE(first->Running());
}

// Whoever starts the program with SIGHUP ignored (nohup) wants it to outlive the terminal: the
// signal stays ignored, and the program goes on taking requests after it.
TEST_F(GuardE2E, StartedWithHangUpIgnoredItKeepsRunningOnHangUp) {
  if (::access("/usr/bin/nohup", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/nohup";
  auto copy = Start(display_, {}, -1, {"/usr/bin/nohup", TDV_DORNVALE_EXE});
  const auto window = MainWindowOf(display_, *copy);
  ASSERT_TRUE(window) << "no window";
  // The signal masks as the kernel keeps them: bit 0 is SIGHUP.
  const auto mask = [&](const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(copy->pid()) + "/status");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with(field + ":"))
        return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return ~0ull;
  };
  EXPECT_EQ(mask("SigIgn") & 1u, 1u) << "SIGHUP is not ignored";
  EXPECT_EQ(mask("SigCgt") & 1u, 0u) << "SIGHUP is caught";
  copy->Signal(SIGHUP);

  // A hand-over after the signal still reaches the copy.
  const Window cover = display_.Cover();
  ASSERT_EQ(display_.Focus(), cover);
  auto second = Start(display_, {{"QT_QPA_PLATFORM", "no-such-platform"}});
  EXPECT_TRUE(ExitedWith(second->Wait(milliseconds(1500)), 0));
  EXPECT_TRUE(WaitFor([&] { return display_.Focus() == window->id; }, milliseconds(2000)))
      << "the copy did not come to the front";
  EXPECT_TRUE(copy->Running()) << "SIGHUP ended the copy";
  display_.Close(window->id);
  EXPECT_TRUE(ExitedWith(copy->Wait(milliseconds(5000)), 0));
}

TEST_F(GuardE2E, TheCrashReporterCatchesHandlerExceptionsAndFatalSignals) {
  struct Case {
    const char* mode;
    std::string inReport;
    std::function<bool(int)> ended;
  };
  const std::vector<Case> cases = {
      {"throw", "Exception std::runtime_error:\nthrown from a <handler>\n\nRaised while ",
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; }},
      {"segv", "Fatal signal 11 (Segmentation fault)\n\nCall stack:\n",
       [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGSEGV; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all(root_ / "home" / ".local");
    auto probe = Start(display_, {}, -1, {TDV_CRASH_PROBE_EXE, c.mode});
    std::vector<TopWindow> boxes;
    ASSERT_TRUE(WaitFor(
        [&] {
          boxes = display_.WindowsNamed(kReportTitle);
          return !boxes.empty();
        },
        milliseconds(5000)));
    EXPECT_NE(Report().find(c.inReport), std::string::npos) << Report();
    EXPECT_NE(Report().find("Tarnwick Dornvale 6.14.0.0\n"), std::string::npos);
    display_.Close(boxes.front().id);
    const auto status = probe->Wait(milliseconds(3000));
    ASSERT_TRUE(status);
    EXPECT_TRUE(c.ended(*status)) << *status;
  }
}

}  // namespace
}  // namespace tdv::e2e
