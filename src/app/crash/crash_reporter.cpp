#include "crash_reporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <typeinfo>
#include <vector>

#include "crash_box.h"
#include "tdv_version.h"

namespace tdv {
namespace crash {
namespace {

constexpr const char* kHelperName = "dornvale-crash-report";
constexpr std::array kFatalSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the signal handler needs is worked out at start-up: after a fatal signal the heap
// may be broken, so the handler only makes system calls on ready-made strings.
struct State {
  std::vector<std::string>
      folders;         // the report folder and the parents it may need, outermost first
  std::string path;    // the report file
  std::string helper;  // shows the box after a fatal signal; empty when missing
  std::string header;  // the first lines of every report
  volatile sig_atomic_t reporting = 0;
};

State& TheState() {
  static State state;
  return state;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Timestamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::string Demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && plain != nullptr ? plain : name;
  std::free(plain);
  return result;
}

std::string ExecutableFolder() {
  char exe[4096];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<std::size_t>(n));
  return path.substr(0, path.rfind('/'));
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

// Creates the report folder where missing and opens a fresh report file; -1 when it cannot.
int OpenReport(const State& s) {
  for (const std::string& folder : s.folders) ::mkdir(folder.c_str(), 0700);
  return ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  State& s = TheState();
  if (s.reporting == 0) {
    s.reporting = 1;
    char number[24];
    char what[96] = "Fatal signal ";
    std::strcat(what, FormatNumber(static_cast<unsigned long>(sig), number + sizeof number));
    std::strcat(what, " (");
    std::strcat(what, SignalName(sig));
    std::strcat(what, ")");

    void* frames[64];
    const int depth = ::backtrace(frames, 64);
    const int fd = OpenReport(s);
    if (fd >= 0) {
      Write(fd, s.header.c_str());
      Write(fd, "\n");
      Write(fd, what);
      Write(fd, "\n\nCall stack:\n");
      ::backtrace_symbols_fd(frames, depth, fd);
      ::close(fd);
    }
    Write(STDERR_FILENO, what);
    Write(STDERR_FILENO, fd >= 0 ? "\nReport written to " : "\nNo report could be written to ");
    Write(STDERR_FILENO, s.path.c_str());
    Write(STDERR_FILENO, "\n");

    if (!s.helper.empty()) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        char* const argv[] = {const_cast<char*>(s.helper.c_str()),
                              const_cast<char*>(fd >= 0 ? s.path.c_str() : ""), what, nullptr};
        ::execv(s.helper.c_str(), argv);
        ::_exit(127);
      }
      if (pid > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
    }
  }
  // End the way the signal would have ended the program, so that its parent learns why.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(sig, &fallback, nullptr);
  ::raise(sig);
}

void OnTerminate() {
  if (const std::exception_ptr error = std::current_exception()) {
    ReportAndExit(DescribeException(error));
  }
  ReportAndExit("The program was ended without an exception to report.");
}

void Install() {
  State& s = TheState();
  std::string folder = Env("XDG_STATE_HOME");
  if (folder.empty() || folder.front() != '/') {
    const std::string home = Env("HOME");
    folder = (home.empty() ? "/tmp" : home) + "/.local";
    s.folders.push_back(folder);
    folder += "/state";
  }
  s.folders.push_back(folder);
  folder += "/tarnwick-dornvale";
  s.folders.push_back(folder);
  s.path =
      folder + "/crash-" + Timestamp("%Y%m%d-%H%M%S") + "-" + std::to_string(::getpid()) + ".txt";

  const std::string exeFolder = ExecutableFolder();
  // Beside the program in the build folder, in its own folder once installed.
  for (const std::string& candidate :
       {exeFolder + "/" + kHelperName,
        exeFolder + "/" TDV_HELPER_FROM_BIN "/" + std::string(kHelperName)}) {
    if (::access(candidate.c_str(), X_OK) == 0) {
      s.helper = candidate;
      break;
    }
  }
  s.header = std::string(TDV_PRODUCT_NAME " " TDV_VERSION "\nProcess ") +
             std::to_string(::getpid()) + ", started " + Timestamp("%Y-%m-%d %H:%M:%S") + "\n";

  std::set_terminate(OnTerminate);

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

// Installs the reporter while the program's image is set up, before main.
[[maybe_unused]] const bool installed = (Install(), true);

}  // namespace

std::string ReportFolder() {
  return TheState().folders.back();
}

std::string DescribeException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return "Exception " + Demangle(typeid(e).name()) + ":\n" + e.what();
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return "Exception of type " + (type ? Demangle(type->name()) : std::string("unknown"));
  }
}

void ReportAndExit(const std::string& what) {
  State& s = TheState();
  if (s.reporting != 0) std::_Exit(1);
  s.reporting = 1;

  std::string report =
      s.header + "Reported " + Timestamp("%Y-%m-%d %H:%M:%S") + "\n\n" + what + "\n\nCall stack:\n";
  void* frames[64];
  const int depth = ::backtrace(frames, 64);
  if (char** symbols = ::backtrace_symbols(frames, depth)) {
    for (int i = 0; i < depth; ++i) report += std::string(symbols[i]) + "\n";
    std::free(symbols);
  }

  bool saved = false;
  if (const int fd = OpenReport(s); fd >= 0) {
    Write(fd, report.c_str());
    saved = ::close(fd) == 0;
  }
  std::fprintf(stderr, "%s\n%s %s\n", what.c_str(),
               saved ? "Report written to" : "No report could be written to", s.path.c_str());
  ShowReportBox(what, saved ? s.path : "", report);
  std::_Exit(1);
}

}  // namespace crash

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const QString where =
        QString::fromUtf8(receiver->metaObject()->className()) +
        (receiver->objectName().isEmpty() ? QString()
                                          : QStringLiteral(" \"") + receiver->objectName() + '"');
    crash::ReportAndExit(crash::DescribeException(std::current_exception()) + "\n\nRaised while " +
                         where.toStdString() + " handled event " +
                         std::to_string(static_cast<int>(event->type())) + ".");
  }
}

}  // namespace tdv
