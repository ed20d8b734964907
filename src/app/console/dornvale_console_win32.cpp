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

struct Reading {
  HANDLE pipe;
  std::string text;
};

DWORD WINAPI ReadAll(void* parameter) {
  auto* reading = static_cast<Reading*>(parameter);
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(reading->pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    reading->text.append(buffer, read);
  }
  return 0;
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
  // Only the program holds the writing ends now: the reads end when it does.
  ::CloseHandle(outWrite);
  ::CloseHandle(errWrite);
  Reading out{outRead, {}}, err{errRead, {}};
  HANDLE errReader = ::CreateThread(nullptr, 0, &ReadAll, &err, 0, nullptr);
  ReadAll(&out);
  if (errReader != nullptr) ::WaitForSingleObject(errReader, INFINITE);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  if (!out.text.empty()) tdv::WriteCommandOutput(out.text, false);
  if (!err.text.empty()) tdv::WriteCommandOutput(err.text, true);
  return static_cast<int>(status);
}
