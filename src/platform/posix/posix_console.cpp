#include <cstdio>
#include <cstdlib>

#include "native.h"

namespace tdv {

std::vector<std::string> CommandLineArguments(int argc, char* argv[]) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool WriteCommandOutput(const std::string& text, bool toError) {
  std::FILE* stream = toError ? stderr : stdout;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written;
}

void UseWinePrefix(const std::string& folder) {
  ::setenv("WINEPREFIX", folder.c_str(), 1);
}

bool SessionHasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace tdv
