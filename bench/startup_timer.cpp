// Times what a user waits for at a program's start: from the start to its first window on the X
// server, and from the start to its orderly exit once that window is asked to close (as a window
// manager's close button asks), with the peak memory of the whole run. Programs take turns run by
// run, the one that goes first changing every round, and their ratios are taken pair by pair
// against the first program, so that a busy machine weighs on all of them alike. Before every
// start the folder named by WINEPREFIX is made afresh, as a copy of TDV_PREFIX_TEMPLATE when that
// is set, so that no run sees what an earlier one wrote; with TDV_FRESH_FOLDERS (separated by
// colons) only those folders go instead. With --callgrind each program runs once more under
// callgrind, for its instruction count.
//   startup_timer [--callgrind <folder>] <runs> <name> <program> <argument or -> ...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_rows.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  std::string name, path, argument;
};

struct Sample {
  double shownMs = 0, exitMs = 0;
  long peakKb = 0;
  // What the run spent of the processor (user and system), and the pages it touched for the first
  // time: with the wall times these tell work from waiting.
  double cpuMs = 0, systemMs = 0;
  long minorFaults = 0;
};

double Milliseconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

long WindowPid(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    if (items == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

void AskToClose(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}

// A window of one pixel or less is nobody's to see: Wine maps one for the hidden application
// window of every Windows program.
bool Visible(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.width > 1 && a.height > 1;
}

// The program's window among a newly mapped window and what it holds: a window manager maps the
// frame it put the program's window in, not that window itself. 0 if none.
Window OwnWindow(Display* d, Window w, long pid, int depth = 2) {
  if (WindowPid(d, w) == pid) return Visible(d, w) ? w : 0;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  Window found = 0;
  if (depth > 0 && XQueryTree(d, w, &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      found = OwnWindow(d, children[i], pid, depth - 1);
    }
    if (children != nullptr) XFree(children);
  }
  return found;
}

void FreshPrefix() {
  // Under Wine the prefix stays (it takes seconds to make); the folders the programs write go.
  if (const char* folders = std::getenv("TDV_FRESH_FOLDERS"); folders != nullptr) {
    std::error_code ignored;
    for (std::string_view rest = folders; !rest.empty();) {
      const std::size_t colon = std::min(rest.find(':'), rest.size());
      if (colon > 0) fs::remove_all(fs::path(std::string(rest.substr(0, colon))), ignored);
      rest.remove_prefix(std::min(colon + 1, rest.size()));
    }
    return;
  }
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || *prefix == '\0') return;
  std::error_code ignored;
  fs::remove_all(prefix, ignored);
  const char* from = std::getenv("TDV_PREFIX_TEMPLATE");
  if (from != nullptr && *from != '\0') {
    fs::copy(from, prefix, fs::copy_options::recursive, ignored);
  } else {
    fs::create_directories(prefix, ignored);
  }
}

// One start, measured; the command is the program, or the program under a tool.
bool Measure(Display* d, const std::vector<std::string>& command, std::chrono::seconds limit,
             Sample* out) {
  FreshPrefix();
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
  }
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ConnectionNumber(d));
    // The program goes with the timer, however the timer ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) return false;
  const auto since = [&start] {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };
  // The program's end wakes the wait as an X event does, so that the exit is timed to the moment
  // and not to the next round of a polling loop.
  const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool shown = false, ended = false;
  int status = 0;
  rusage usage{};
  while (!ended && Clock::now() - start < limit) {
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      out->exitMs = since();
      break;
    }
    if (XPending(d) == 0) {
      pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {exitFd, POLLIN, 0}};
      ::poll(p, exitFd >= 0 ? 2 : 1, exitFd >= 0 ? 100 : 2);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (!shown && e.type == MapNotify) {
      if (const Window own = OwnWindow(d, e.xmap.window, pid)) {
        out->shownMs = since();
        shown = true;
        AskToClose(d, own);
      }
    }
  }
  if (exitFd >= 0) ::close(exitFd);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::wait4(pid, &status, 0, &usage);
    return false;
  }
  out->peakKb = usage.ru_maxrss;
  out->systemMs = Milliseconds(usage.ru_stime);
  out->cpuMs = Milliseconds(usage.ru_utime) + out->systemMs;
  out->minorFaults = usage.ru_minflt;
  return shown && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Command(const Program& p) {
  std::vector<std::string> c{p.path};
  if (p.argument != "-") c.push_back(p.argument);
  return c;
}

double Instructions(Display* d, const Program& p, const std::string& folder) {
  const std::string out = folder + "/" + p.name + ".callgrind";
  std::vector<std::string> c{"/usr/bin/valgrind", "--tool=callgrind", "--quiet",
                             "--callgrind-out-file=" + out};
  for (const std::string& a : Command(p)) c.push_back(a);
  Sample ignored;
  if (!Measure(d, c, std::chrono::seconds(300), &ignored)) return -1;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("totals:", 0) == 0) return std::strtod(line.c_str() + 7, nullptr);
  }
  return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string callgrind;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--callgrind") == 0) {
    callgrind = argv[2];
    first = 3;
  }
  if (argc - first < 7 || (argc - first - 1) % 3 != 0) {
    std::fprintf(stderr,
                 "usage: %s [--callgrind <folder>] <runs> <name> <program> <argument or ->...\n",
                 argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[first]);
  std::vector<Program> programs;
  for (int i = first + 1; i + 2 < argc; i += 3)
    programs.push_back({argv[i], argv[i + 1], argv[i + 2]});
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

  const std::size_t count = programs.size();
  std::vector<std::vector<Sample>> samples(count);
  for (int run = -1; run < runs; ++run) {  // run -1 warms the caches and is not counted
    for (std::size_t turn = 0; turn < count; ++turn) {
      const std::size_t p = (turn + static_cast<std::size_t>(run + 1)) % count;
      Sample s;
      if (!Measure(d, Command(programs[p]), std::chrono::seconds(30), &s)) {
        std::fprintf(stderr, "%s did not show its window and end in order\n",
                     programs[p].name.c_str());
        return 1;
      }
      if (run >= 0) samples[p].push_back(s);
    }
  }

  // One line per program, then one per pair with the first program, as name=value fields.
  std::vector<double> instructions(count, 0);
  for (std::size_t p = 0; p < count; ++p) {
    if (!callgrind.empty()) instructions[p] = Instructions(d, programs[p], callgrind);
    std::vector<double> shown, exit, peak, cpu, system, faults;
    for (const Sample& s : samples[p]) {
      shown.push_back(s.shownMs);
      exit.push_back(s.exitMs);
      peak.push_back(static_cast<double>(s.peakKb));
      cpu.push_back(s.cpuMs);
      system.push_back(s.systemMs);
      faults.push_back(static_cast<double>(s.minorFaults));
    }
    std::printf(
        "program=%s shown_ms=%.1f exit_ms=%.1f peak_kb=%.0f cpu_ms=%.1f system_ms=%.1f "
        "minor_faults=%.0f instructions=%.0f\n",
        programs[p].name.c_str(), tdv::bench::Median(shown), tdv::bench::Median(exit),
        tdv::bench::Median(peak), tdv::bench::Median(cpu), tdv::bench::Median(system),
        tdv::bench::Median(faults), instructions[p]);
  }
  for (std::size_t p = 1; p < count; ++p) {
    std::vector<double> shown, exit, peak;
    for (std::size_t r = 0; r < samples[0].size(); ++r) {
      const Sample& a = samples[0][r];
      const Sample& b = samples[p][r];
      shown.push_back(a.shownMs / b.shownMs);
      exit.push_back(a.exitMs / b.exitMs);
      peak.push_back(static_cast<double>(a.peakKb) / static_cast<double>(b.peakKb));
    }
    std::printf("pair=%s/%s shown=%.3f exit=%.3f peak=%.3f instructions=%.3f\n",
                programs[0].name.c_str(), programs[p].name.c_str(), tdv::bench::Median(shown),
                tdv::bench::Median(exit), tdv::bench::Median(peak),
                instructions[p] > 0 ? instructions[0] / instructions[p] : 0.0);
  }
  XCloseDisplay(d);
  return 0;
}
