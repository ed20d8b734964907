// The command line of a program of the window subsystem: its arguments come from the wide
// command line (argv holds the system code page's version of them), and its output goes to the
// handles it was given (a pipe, a file, or a console companion's), else to the console of the
// program that started it.
#include <windows.h>

#include "native.h"
#include "win32_support.h"

namespace tdv {
namespace {

bool writeAsConsoleTool = false;

// Text for a pipe or a file, as console tools write it: lines end in CR LF, and the characters are
// in the console's output code page, which is how cmd's `for /f` reads them back; UTF-8 under
// `chcp 65001` and where no console is attached. A character the code page lacks becomes '?',
// never a look-alike: '?' is in no profile name, so a name read back so cannot stand for another
// profile.
std::string ForConsoleTools(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n' && (lines.empty() || lines.back() != '\r')) lines += '\r';
    lines += c;
  }
  const UINT page = ::GetConsoleOutputCP();
  if (page == 0 || page == CP_UTF8) return lines;
  const std::wstring wide = win32::Wide(lines);
  const int length = static_cast<int>(wide.size());
  // Some code pages take no flags at all.
  for (const DWORD flags : {static_cast<DWORD>(WC_NO_BEST_FIT_CHARS), DWORD{0}}) {
    const int size =
        ::WideCharToMultiByte(page, flags, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) continue;
    std::string encoded(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(page, flags, wide.data(), length, encoded.data(), size, nullptr, nullptr);
    return encoded;
  }
  return lines;
}

}  // namespace

namespace win32 {
void WriteAsConsoleTool() {
  writeAsConsoleTool = true;
}
}  // namespace win32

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
  const std::string bytes = writeAsConsoleTool ? ForConsoleTools(text) : text;
  DWORD written = 0;
  return ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
         written == bytes.size();
}

void UseWinePrefix(const std::string&) {}

bool SessionHasDisplay() {
  return true;
}

}  // namespace tdv
