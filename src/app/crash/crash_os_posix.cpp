// Linux and other POSIX systems: fatal signals, caught on a stack of their own.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "crash_os.h"
#include "posix_home.h"

namespace tdv::crash::os {
namespace {

constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const ReportPlan* thePlan = nullptr;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void Write(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// A fresh report file; -1 when it cannot be made.
int OpenReport(const ReportPlan& plan) {
  for (const std::string& folder : plan.folders) ::mkdir(folder.c_str(), 0700);
  return ::open(plan.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Only system calls: this also runs from the signal handler.
void StartHelper(const ReportPlan& plan, const char* reportPath, const char* what) {
  if (plan.helper.empty()) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>(plan.helper.c_str()), const_cast<char*>(reportPath),
                          const_cast<char*>(what), nullptr};
    ::execv(plan.helper.c_str(), argv);
    ::_exit(127);
  }
  if (pid > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "Segmentation fault";
    case SIGBUS:
      return "Bus error";
    case SIGILL:
      return "Illegal instruction";
    case SIGFPE:
      return "Floating-point exception";
    case SIGABRT:
      return "Aborted";
    default:
      return "Fatal signal";
  }
}

// Decimal text without the C library's formatting, which a signal handler may not use.
char* FormatNumber(unsigned long value, char* end) {
  *--end = '\0';
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

void OnSignal(int sig, siginfo_t* /*info*/, void* /*context*/) {
  const ReportPlan& plan = *thePlan;
  if (!plan.reporting.exchange(true)) {
    char number[24];
    char what[96] = "Fatal signal ";
    std::strcat(what, FormatNumber(static_cast<unsigned long>(sig), number + sizeof number));
    std::strcat(what, " (");
    std::strcat(what, SignalName(sig));
    std::strcat(what, ")");

    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    const int fd = OpenReport(plan);
    if (fd >= 0) {
      Write(fd, plan.header.c_str());
      Write(fd, "\n");
      Write(fd, what);
      Write(fd, "\n\nCall stack:\n");
      ::backtrace_symbols_fd(frames, depth, fd);
      ::close(fd);
    }
    Write(STDERR_FILENO, what);
    Write(STDERR_FILENO, fd >= 0 ? "\nReport written to " : "\nNo report could be written to ");
    Write(STDERR_FILENO, plan.path.c_str());
    Write(STDERR_FILENO, "\n");
    StartHelper(plan, fd >= 0 ? plan.path.c_str() : "", what);
  }
  // End the way the signal would have ended the program, so that its parent learns why.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

}  // namespace

std::string ProcessId() {
  return std::to_string(::getpid());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

std::vector<std::string> ReportFolders() {
  std::vector<std::string> folders;
  std::string folder = Env("XDG_STATE_HOME");
  if (folder.empty() || folder.front() != '/') {
    // A user without a home gets no folder that can be made, and the report box says that no
    // report could be written.
    folder = OwnHomeFolder() + "/.local";
    folders.push_back(folder);
    folder += "/state";
  }
  folders.push_back(folder);
  folders.push_back(folder + "/tarnwick-dornvale");
  return folders;
}

std::string ExecutableFolder() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  const std::string path(exe, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
}

bool IsProgram(const std::string& path) {
  return ::access(path.c_str(), X_OK) == 0;
}

bool DesktopAvailable() {
  // Qt gives up on the whole process when it finds no display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (!Env(name).empty()) return true;
  }
  return false;
}

void InstallFaultHandlers(const ReportPlan& plan) {
  thePlan = &plan;
  // A stack of its own, so that a stack overflow can still be reported.
  static std::array<char, 64 * 1024> altStack;
  stack_t stack{};
  stack.ss_sp = altStack.data();
  stack.ss_size = altStack.size();
  ::sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_sigaction = OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int sig : kFatalSignals) ::sigaction(sig, &action, nullptr);

  // The first backtrace loads the unwinder; that must not happen inside the handler.
  void* frames[2];
  ::backtrace(frames, 2);
}

std::string CallStack() {
  std::string text;
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  if (char** symbols = ::backtrace_symbols(frames, depth)) {
    for (int i = 0; i < depth; ++i) text += std::string(symbols[i]) + "\n";
    std::free(symbols);
  }
  return text;
}

bool WriteReport(const ReportPlan& plan, const std::string& text) {
  const int fd = OpenReport(plan);
  if (fd < 0) return false;
  Write(fd, text.c_str());
  return ::close(fd) == 0;
}

void RunHelper(const ReportPlan& plan, bool saved, const std::string& what) {
  StartHelper(plan, saved ? plan.path.c_str() : "", what.c_str());
}

}  // namespace tdv::crash::os
