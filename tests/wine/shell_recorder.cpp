// Stands in for the browser and the mail program in a throwaway Wine prefix: registered as the
// handler of http, https and mailto, it appends each address the shell hands it, one a line, to
// shell-requests.txt beside itself, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return 2;
  std::wstring log(self, n);
  log.erase(log.find_last_of(L'\\') + 1);
  log += L"shell-requests.txt";
  FILE* out = _wfopen(log.c_str(), L"ab");
  if (out == nullptr) return 3;
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), size, nullptr, nullptr);
    std::fprintf(out, "%s\n", text.c_str());
  }
  std::fclose(out);
  return 0;
}
