// The plain program that a command-line load is measured against: it replaces the four files of
// a profile folder's live counterparts durably, as a careful script's tool would, and nothing
// else: each copy written beside its target, flushed and renamed over it, then one flush of the
// folder the renames changed.
//   command_baseline FROM_FOLDER TO_FOLDER FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool Copy(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const std::string temporary = to + ".new";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  static char buffer[1 << 20];
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
  }
  ok = ok && ::fsync(out) == 0;
  if (out >= 0) ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok && ::rename(temporary.c_str(), to.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s FROM_FOLDER TO_FOLDER FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    if (!Copy(std::string(argv[1]) + "/" + argv[i], std::string(argv[2]) + "/" + argv[i])) {
      std::perror(argv[i]);
      return 1;
    }
  }
  if (!SyncFolder(argv[2])) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
