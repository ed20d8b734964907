// The command line of a program of the window subsystem: its arguments come from the wide
// command line (argv holds the system code page's version of them), and its output goes to the
// handles it was given (a pipe, a file, or a console companion's), else to the console of the
// program that started it.
#include <windows.h>

#include "native.h"
#include "win32_support.h"

namespace tdv {

std::vector<std::string> CommandLineArguments(int, char*[]) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

bool WriteCommandOutput(const std::string& text, bool toError) {
  const DWORD which = toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
  HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    // Started without any output, as from the desktop: there is no one to fail to tell.
    static const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) return true;
    out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return true;
  }
  DWORD mode = 0;
  if (::GetConsoleMode(out, &mode)) {
    // A console shows UTF-16 as it is, whatever its code page.
    const std::wstring wide = win32::Wide(text);
    DWORD written = 0;
    return ::WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
               0 &&
           written == wide.size();
  }
  DWORD written = 0;
  return ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
         written == text.size();
}

void UseWinePrefix(const std::string&) {}

bool SessionHasDisplay() {
  return true;
}

}  // namespace tdv
