// A program that carries the crash reporter without its windows and fails as asked:
//   crash_probe null | throw | abort | overflow
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "crash_report.h"

namespace {

// Out of the optimiser's sight, so that the write through it really happens.
int* volatile nowhere = nullptr;
volatile int bottom = -1;

int Recurse(int depth) {
  if (depth == bottom) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char* argv[]) {
  tdv::crash::Install(nullptr);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "null") *nowhere = 1;
  // Quotes, a trailing backslash and a non-ASCII letter: the helper's command line must carry
  // them unchanged.
  if (mode == "throw") throw std::runtime_error("thrown \"out\" of main, na\xC3\xAFve \\");
  if (mode == "abort") std::abort();
  if (mode == "overflow") return Recurse(0);
  return 0;
}
