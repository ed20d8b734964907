// The plain console program that Dornvale-cli.exe's load is measured against under Wine: it copies
// the four files of a profile folder over the live ones and flushes each copy to the disk, as a
// small script's tool would, and nothing else.
//   command_baseline FROM_FOLDER TO_FOLDER FILE...
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool Copy(const std::wstring& from, const std::wstring& to) {
  const HANDLE in = ::CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const HANDLE out = ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = out != INVALID_HANDLE_VALUE;
  static char buffer[1 << 20];
  for (DWORD n = 0; ok && ::ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0;) {
    DWORD written = 0;
    ok = ::WriteFile(out, buffer, n, &written, nullptr) && written == n;
  }
  ok = ok && ::FlushFileBuffers(out);
  if (out != INVALID_HANDLE_VALUE) ok = ::CloseHandle(out) && ok;
  ::CloseHandle(in);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: command_baseline FROM_FOLDER TO_FOLDER FILE...\n");
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    if (!Copy(std::wstring(argv[1]) + L"\\" + argv[i], std::wstring(argv[2]) + L"\\" + argv[i])) {
      std::fprintf(stderr, "%ls: error %lu\n", argv[i], ::GetLastError());
      return 1;
    }
  }
  return 0;
}
