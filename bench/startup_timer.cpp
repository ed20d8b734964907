// Times programs from their start to their first window on the X server, and takes their peak
// memory once that window is up. Programs take turns run by run, and the one that starts a round
// changes from round to round, so that a busy machine, and whatever a killed program leaves the
// server to clean up, weigh on all of them alike.
//   startup_timer <runs> <name> <program> [<name> <program>]...
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

long PeakKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct Sample {
  double ms;
  long kb;
};

// One start: milliseconds until a window of the process is mapped, and its peak memory then.
bool Measure(Display* d, const char* program, Sample* out) {
  while (XPending(d) > 0) {
    XEvent e;
    XNextEvent(d, &e);
  }
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ConnectionNumber(d));
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool shown = false;
  while (!shown && Clock::now() - start < std::chrono::seconds(20)) {
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && WindowPid(d, e.xmap.window) == pid) {
      out->ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      shown = true;
    }
  }
  // Let the first paint and whatever the program does right after showing settle.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  out->kb = PeakKilobytes(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return shown;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: %s <runs> <name> <program> [<name> <program>]...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

  const int count = (argc - 2) / 2;
  std::vector<std::vector<Sample>> samples(count);
  for (int run = -1; run < runs; ++run) {  // run -1 warms the caches and is not counted
    for (int turn = 0; turn < count; ++turn) {
      const int p = (turn + run + 1) % count;
      Sample s{};
      if (!Measure(d, argv[3 + 2 * p], &s)) {
        std::fprintf(stderr, "%s showed no window\n", argv[2 + 2 * p]);
        return 1;
      }
      if (run >= 0) samples[p].push_back(s);
    }
  }

  std::printf("%-22s %12s %12s %12s %14s\n", "program", "median ms", "min ms", "max ms",
              "peak RSS kB");
  std::vector<double> medianMs(count), medianKb(count);
  for (int p = 0; p < count; ++p) {
    std::vector<double> ms, kb;
    for (const Sample& s : samples[p]) {
      ms.push_back(s.ms);
      kb.push_back(static_cast<double>(s.kb));
    }
    medianMs[p] = Median(ms);
    medianKb[p] = Median(kb);
    std::printf("%-22s %12.1f %12.1f %12.1f %14.0f\n", argv[2 + 2 * p], medianMs[p],
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                medianKb[p]);
  }
  for (int p = 1; p < count; ++p) {
    std::printf("%s / %s: time %.2f, peak memory %.2f\n", argv[2], argv[2 + 2 * p],
                medianMs[0] / medianMs[p], medianKb[0] / medianKb[p]);
  }
  XCloseDisplay(d);
  return 0;
}
