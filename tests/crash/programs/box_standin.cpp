// Stands in for the report box's helper: instead of showing a box it writes the arguments it was
// started with, each followed by a NUL, to the file that TDV_BOX_RECORD names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

// As a Windows program reads its command line, in UTF-16.
std::vector<std::string> Arguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> result;
  for (int i = 1; i < count; ++i) {
    char utf8[8192] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, utf8, static_cast<int>(sizeof utf8), nullptr,
                          nullptr);
    result.push_back(utf8);
  }
  ::LocalFree(wide);
  return result;
}
#else
std::vector<std::string> Arguments(int argc, char** argv) {
  return {argv + 1, argv + argc};
}
#endif

int main(int argc, char* argv[]) {
  const char* record = std::getenv("TDV_BOX_RECORD");
  if (record == nullptr) return 2;
  std::ofstream out(std::filesystem::path(record), std::ios::binary);
  for (const std::string& argument : Arguments(argc, argv)) out << argument << '\0';
  return out.good() ? 0 : 3;
}
