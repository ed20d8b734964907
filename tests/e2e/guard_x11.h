// Running the real program on a virtual display: an Xvfb server of the test's own, processes
// started with a chosen environment, and a look at the server's windows.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tdv::e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline bool WaitFor(const std::function<bool()>& condition, milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
}

// A process of ours in a process group of its own, so that whatever it starts (the crash
// reporter's helper, say) goes with it. The whole group is killed when the object goes, and the
// process dies with the test if the test dies first. Its standard error goes to errorFile when
// one is named.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          int startFd = -1, const std::string& errorFile = {}) {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          ::unsetenv(name.c_str());
        } else {
          ::setenv(name.c_str(), value.c_str(), 1);
        }
      }
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      // Nothing of the test's may leak into the program: not its display connection, not the
      // writing end of the start gate, which would keep the gate shut.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != startFd) ::close(fd);
      }
      // Held back until the test lets every waiting process go at once.
      if (startFd >= 0) {
        char c;
        while (::read(startFd, &c, 1) < 0) {
        }
        ::close(startFd);
      }
      // Output goes nowhere near the test's own: a copy that outlived the test would otherwise
      // hold the pipe that ctest reads until its timeout.
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, STDIN_FILENO);
        if (!std::getenv("TDV_E2E_VERBOSE")) {
          ::dup2(devnull, STDOUT_FILENO);
          ::dup2(devnull, STDERR_FILENO);
        }
      }
      if (!errorFile.empty()) {
        const int error = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (error >= 0) ::dup2(error, STDERR_FILENO);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    // Set on both sides of the fork, so that the group exists before either goes on.
    ::setpgid(pid_, pid_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    ::kill(-pid_, SIGKILL);
    if (!status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  // The wait status once the process has ended within the limit.
  std::optional<int> Wait(milliseconds limit) {
    WaitFor(
        [this] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
          return status_.has_value();
        },
        limit);
    return status_;
  }
  bool Running() { return !Wait(milliseconds(0)); }
  void Signal(int sig) { ::kill(pid_, sig); }

 private:
  pid_t pid_;
  std::optional<int> status_;
};

inline bool ExitedWith(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// The program's windows come and go while the test looks at them: a request about a window that
// has just gone (BadWindow from XGetWindowAttributes or XSetInputFocus) is expected, and must not
// end the test through Xlib's default handler, which exits the process.
inline int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

struct TopWindow {
  Window id;
  std::string name;
  long pid;  // _NET_WM_PID, or 0
};

// An Xvfb server on a free display, with a connection to look at it.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    XSetErrorHandler(IgnoreXError);
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    server_ = ::fork();
    if (server_ < 0) throw std::runtime_error("fork failed");
    if (server_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Only the display number goes back; the server must hold none of the test's pipes, or
      // whoever reads the test's output would wait for the server too.
      const int devnull = ::open("/dev/null", O_RDWR);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(devnull, fd);
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != fds[1]) ::close(fd);
      }
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) {
      name_ = ":" + number;
      WaitFor([this] { return (display_ = XOpenDisplay(name_.c_str())) != nullptr; },
              milliseconds(3000));
    }
    if (display_ == nullptr) {
      StopServer();
      throw std::runtime_error(number.empty() ? "Xvfb did not start" : "cannot open " + name_);
    }
    AnnounceFocusService();
  }
  ~VirtualDisplay() {
    XCloseDisplay(display_);
    StopServer();
  }

  const std::string& name() const { return name_; }

  // Mapped top-level windows, the topmost first.
  std::vector<TopWindow> Windows() {
    Pump();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<TopWindow> result;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      return result;
    }
    for (unsigned i = count; i-- > 0;) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      result.push_back({children[i], Name(children[i]), Pid(children[i])});
    }
    XFree(children);
    return result;
  }

  std::vector<TopWindow> WindowsNamed(const std::string& name) {
    std::vector<TopWindow> found;
    for (const TopWindow& w : Windows()) {
      if (w.name == name) found.push_back(w);
    }
    return found;
  }

  Window Focus() {
    Pump();
    Window w = 0;
    int revert = 0;
    XGetInputFocus(display_, &w, &revert);
    return w;
  }

  // Asks a window to close, as a window manager's close box does.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }

  // A window of another program that lies over everything and holds the focus.
  Window Cover() {
    if (cover_ == 0) {
      cover_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1024, 768, 0, 0,
                                   0xFFFFFF);
      XStoreName(display_, cover_, "cover");
      XMapWindow(display_, cover_);
      XSync(display_, False);
      WaitFor([this] { return !Windows().empty() && Windows().front().id == cover_; },
              milliseconds(2000));
    }
    XRaiseWindow(display_, cover_);
    XSetInputFocus(display_, cover_, RevertToParent, CurrentTime);
    XSync(display_, False);
    return cover_;
  }

 private:
  void StopServer() {
    ::kill(server_, SIGTERM);
    ::waitpid(server_, nullptr, 0);
  }

  // The part of a window manager that programs rely on to come to the front: it announces
  // _NET_ACTIVE_WINDOW and grants those requests by giving the focus. Raising stays the
  // program's own job, so the stacking order shows whether the program did it.
  void AnnounceFocusService() {
    const Window root = DefaultRootWindow(display_);
    const Window check = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window w : {root, check}) {
      XChangeProperty(display_, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    }
    activeAtom_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(display_, root, XInternAtom(display_, "_NET_SUPPORTED", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&activeAtom_), 1);
    XSelectInput(display_, root, StructureNotifyMask | SubstructureNotifyMask);
    XSync(display_, False);
  }

  void Pump() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ClientMessage && e.xclient.message_type == activeAtom_) {
        XSetInputFocus(display_, e.xclient.window, RevertToParent, CurrentTime);
        XSync(display_, False);
      }
    }
  }

  std::string Name(Window w) {
    char* name = nullptr;
    std::string result;
    if (XFetchName(display_, w, &name) && name != nullptr) {
      result = name;
      XFree(name);
    }
    return result;
  }
  long Pid(Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data != nullptr) {
      if (items == 1) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return pid;
  }

  pid_t server_ = 0;
  std::string name_;
  Display* display_ = nullptr;
  Window cover_ = 0;
  Atom activeAtom_ = 0;
};

}  // namespace tdv::e2e
