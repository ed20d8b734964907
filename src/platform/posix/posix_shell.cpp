// Opening documents and addresses on Linux: the desktop's own opener, xdg-open, does what the
// Windows shell does there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "native.h"

extern char** environ;

namespace tdv {
namespace {

class XdgShell final : public ShellService {
 public:
  // The parameters and the show command have no counterpart in xdg-open; the desktop decides how
  // the opened program appears.
  void Open(const ShellRequest& request) override {
    // The target travels as one argument, never through a shell, so no text in it can become a
    // command. A leading dash would still read as an option of xdg-open, so such a text is
    // handed over as the relative file name it can only be.
    std::string target = request.target;
    if (!target.empty() && target.front() == '-') target.insert(0, "./");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own, so that a browser started from here outlives this program and no
    // terminal signal meant for it reaches the opened program.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;

    // xdg-open may stay until the browser it started ends. Nobody waits for it, but somebody
    // must reap it, or every link opened would leave a zombie behind for the rest of the run.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  }
};

}  // namespace

ShellService& NativeShell() {
  static XdgShell shell;
  return shell;
}

}  // namespace tdv
