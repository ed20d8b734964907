// The console companion of the program on Windows: the program itself is of the window subsystem
// (one entry in the Start menu, no console flashing up), which a console does not wait for and
// whose output it does not take. This one is a console program that carries out the commands
// itself, on the core and the platform layer alone, or hands them to a running copy as the program
// does; only for the window (no command, or an archive to open) does it start the program beside
// it, wait for it, pass on what it prints and end with its exit status.
#include <windows.h>

#include <string>

#include "archive_tools.h"
#include "front_door.h"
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

// What the program printed on one of its pipes, passed on as it comes, in whole lines so that no
// character is split between two writes (the program writes UTF-8).
class Relay {
 public:
  Relay(HANDLE pipe, bool toError) : pipe_(pipe), toError_(toError) {}

  void TakeAvailable() {
    DWORD available = 0;
    while (::PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      const std::size_t had = held_.size();
      held_.resize(had + available);
      DWORD read = 0;
      const bool ok = ::ReadFile(pipe_, held_.data() + had, available, &read, nullptr) != 0;
      held_.resize(had + read);
      if (!ok || read == 0) break;
    }
    if (const std::size_t end = held_.rfind('\n'); end != std::string::npos) {
      tdv::WriteCommandOutput(held_.substr(0, end + 1), toError_);
      held_.erase(0, end + 1);
    }
  }
  void Finish() {
    TakeAvailable();
    if (!held_.empty()) tdv::WriteCommandOutput(held_, toError_);
    held_.clear();
  }

 private:
  HANDLE pipe_;
  bool toError_;
  std::string held_;
};

int RunProgram() {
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
  Relay out(outRead, false), err(errRead, true);
  for (bool ended = false; !ended;) {
    ended = ::WaitForSingleObject(started.hProcess, 10) == WAIT_OBJECT_0;
    out.TakeAvailable();
    err.TakeAvailable();
  }
  out.Finish();
  err.Finish();
  DWORD status = 0;
  ::GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char* argv[]) {
  tdv::win32::WriteAsConsoleTool();
  // A console shows no box: what a shortcut's start would show in one is printed.
  const tdv::FrontDoorServices services{
      &tdv::MakeArchiveTools,
      [](const std::string& text, int, bool) { tdv::WriteCommandOutput(text, true); }};
  if (const int status = tdv::RunCommandLine(argc, argv, services); status >= 0) return status;
  return RunProgram();
}
