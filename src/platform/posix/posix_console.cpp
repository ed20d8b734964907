#include <cstdio>

#include "native.h"

namespace tdv {

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void WriteCommandOutput(const std::string& text, bool toError) {
  std::FILE* stream = toError ? stderr : stdout;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace tdv
