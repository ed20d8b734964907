// The plain program that a command-line load is measured against: it copies the four files of
// a profile folder over the live ones and makes each copy durable, as a small script's tool would,
// and nothing else.
//   command_baseline FROM_FOLDER TO_FOLDER FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

bool Copy(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  static char buffer[1 << 20];
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
  }
  ok = ok && ::fsync(out) == 0;
  if (out >= 0) ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok;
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
  return 0;
}
