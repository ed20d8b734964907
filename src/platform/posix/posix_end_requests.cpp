// SIGTERM, SIGINT and SIGHUP as requests to end in order. A signal handler may do next to
// nothing, so it only writes a byte into a socket pair whose other end the event loop watches.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "end_requests.h"

namespace tdv {
namespace {

int writeEnd = -1;

void OnEndSignal(int /*sig*/) {
  const int saved = errno;
  const char byte = 1;
  // A full socket already holds a request; the byte is not needed.
  [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
  errno = saved;
}

}  // namespace

int WatchEndRequests() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  writeEnd = ends[1];
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    // A signal that whoever started us ignores stays ignored: nohup's SIGHUP, a background
    // job's SIGINT.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
  return ends[0];
}

void TakeEndRequests(int descriptor) {
  char buffer[64];
  while (::read(descriptor, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace tdv
