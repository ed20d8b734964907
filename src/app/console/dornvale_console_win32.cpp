// The console companion of the program on Windows: the program itself is of the window subsystem
// (one entry in the Start menu, no console flashing up), which a console does not wait for and
// whose output it does not take. This one is a console program: it starts the program beside it
// with the same arguments, its output going through pipes, waits for it, prints what it printed
// and ends with its exit status.
#include <windows.h>

#include <string>

#include "native.h"
#include "win32_support.h"

namespace {

// The command line after the program's own name, as the user typed it.
std::wstring ArgumentsTyped() {
  const wchar_t* line = ::GetCommandLineW();
  bool quoted = false;
  for (; *line != L'\0'; ++line) {
    if (*line == L'"') quoted = !quoted;
    if (!quoted && (*line == L' ' || *line == L'\t')) break;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

// Takes what the pipe holds now, without waiting for more.
void TakeAvailable(HANDLE pipe, std::string& text) {
  DWORD available = 0;
  while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    const std::size_t had = text.size();
    text.resize(had + available);
    DWORD read = 0;
    const bool ok = ::ReadFile(pipe, text.data() + had, available, &read, nullptr) != 0;
    text.resize(had + read);
    if (!ok || read == 0) return;
  }
}

}  // namespace

int main() {
  wchar_t own[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring program(own, length);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"Dornvale.exe";

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !::CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    tdv::WriteCommandOutput("Dornvale: no pipe for the program's output.\n", true);
    return 2;
  }
  ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  std::wstring line = L"\"" + program + L"\" " + ArgumentsTyped();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &started)) {
    tdv::WriteCommandOutput("Dornvale: could not start " + tdv::win32::Narrow(program) + ": " +
                                tdv::win32::ErrorText(::GetLastError()) + "\n",
                            true);
    return 2;
  }
  // Only the program (and what it starts) holds the writing ends now.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  // The end of the program, not the end of its pipes, ends the output: a process it starts may
  // inherit the pipes and outlive it (Wine starts its desktop process so), and a read to the end
  // would wait for that one too.
  // Printed whole at the end, so that no character is split between two writes to the console.
  std::string out, err;
  for (bool ended = false; !ended;) {
    ended = ::WaitForSingleObject(started.hProcess, 10) == WAIT_OBJECT_0;
    TakeAvailable(outRead, out);
    TakeAvailable(errRead, err);
  }
  if (!out.empty()) tdv::WriteCommandOutput(out, false);
  if (!err.empty()) tdv::WriteCommandOutput(err, true);
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
