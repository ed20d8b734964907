// Windows: structured exceptions (access violations and the like) through the unhandled-exception
// filter, and abort() through its signal. A thread of the reporter's own, started at
// installation, writes the report and starts the helper: the failing thread may have no stack
// left, so the filter asks almost nothing of it.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crash_os.h"
#include "win32_support.h"

namespace tdv::crash::os {
namespace {

using win32::Narrow;
using win32::Wide;

// Text put together in a buffer of fixed size: a failing process must not touch the heap.
template <std::size_t N, typename Char = char>
class FixedText {
 public:
  FixedText& Add(std::basic_string_view<Char> text) {
    for (const Char c : text) Put(c);
    return *this;
  }
  FixedText& Put(Char c, std::size_t times = 1) {
    for (; times > 0 && size_ + 1 < N; --times) text_[size_++] = c;
    text_[size_] = 0;
    return *this;
  }
  FixedText& Clear() {
    size_ = 0;
    text_[0] = 0;
    return *this;
  }
  FixedText& Hex(std::uint64_t value, int minDigits) {
    Char digits[16];
    int n = 0;
    do {
      digits[n++] = static_cast<Char>("0123456789ABCDEF"[value & 0xF]);
      value >>= 4;
    } while (value != 0 || n < minDigits);
    Put('0').Put('x');
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  const Char* c_str() const { return text_; }
  std::basic_string_view<Char> view() const { return {text_, size_}; }

 private:
  Char text_[N] = {};
  std::size_t size_ = 0;
};

// A fault handed to the reporting thread.
struct Fault {
  DWORD code = 0;  // 0: abort() was called
  const EXCEPTION_RECORD* record = nullptr;
  const CONTEXT* context = nullptr;
};

struct Reporter {
  const ReportPlan* plan = nullptr;
  std::vector<std::wstring> folders;
  std::wstring path;
  std::wstring helper;
  HANDLE thread = nullptr;
  HANDLE go = nullptr;
  Fault fault;
  LPTOP_LEVEL_EXCEPTION_FILTER previous = nullptr;
};

// Never destroyed: a fault during the static destructors at exit still finds it whole.
Reporter& TheReporter() {
  static Reporter& reporter = *new Reporter;
  return reporter;
}

// The helper's command line; 32767 characters is the most that Windows takes.
FixedText<32768, wchar_t> commandLine;
wchar_t whatWide[4096];

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      return "Access violation";
    case EXCEPTION_STACK_OVERFLOW:
      return "Stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      return "Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
      return "Privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      return "Integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
      return "Integer overflow";
    case EXCEPTION_IN_PAGE_ERROR:
      return "In-page error";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return "Misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      return "Array bounds exceeded";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
      return "Floating-point exception";
    case EXCEPTION_BREAKPOINT:
      return "Breakpoint";
    case 0xC0000374:
      return "Heap corruption";
    default:
      return nullptr;
  }
}

// The C++ runtimes raise structured exceptions of their own while they look for a catch block:
// libgcc's throw and unwind ("GCC"), and the Microsoft runtime's throw ("msc"). The filter that was
// there before hands them on, which ends in std::terminate when nothing catches.
bool IsCppRuntimeException(DWORD code) {
  return (code & 0x20FFFFFF) == 0x20474343 || code == 0xE06D7363;
}

void WriteAll(HANDLE to, std::string_view text, bool& ok) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(text.size() > 65536 ? 65536 : text.size());
    if (!::WriteFile(to, text.data(), chunk, &written, nullptr) || written == 0) {
      ok = false;
      return;
    }
    text.remove_prefix(written);
  }
}

void WriteAll(HANDLE to, std::string_view text) {
  bool ignored = true;
  WriteAll(to, text, ignored);
}

// A fresh report file, or INVALID_HANDLE_VALUE.
HANDLE OpenReport(const Reporter& r) {
  for (const std::wstring& folder : r.folders) ::CreateDirectoryW(folder.c_str(), nullptr);
  return ::CreateFileW(r.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

HMODULE ModuleOf(DWORD64 address) {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(address), &module);
  return module;
}

// One line of the call stack: the module's file name and the offset in it, which a map file or
// the debugging symbols turn into a function.
template <std::size_t N>
void AddFrame(FixedText<N>& line, DWORD64 address) {
  line.Add("  ");
  const HMODULE module = ModuleOf(address);
  wchar_t path[MAX_PATH] = {};
  if (module == nullptr || ::GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    line.Hex(address, 16).Add("\n");
    return;
  }
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p != 0; ++p) {
    if (*p == L'\\' || *p == L'/') name = p + 1;
  }
  char utf8[MAX_PATH * 3] = {};
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, static_cast<int>(sizeof utf8), nullptr,
                        nullptr);
  line.Add(utf8).Put('+').Hex(address - reinterpret_cast<DWORD64>(module), 1).Add("\n");
}

// Reads memory that may not be there without faulting.
bool ReadStack(DWORD64 address, DWORD64& value) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(::GetCurrentProcess(), reinterpret_cast<const void*>(address), &value,
                             sizeof value, &read) &&
         read == sizeof value;
}

// Walks a thread's stack from its saved registers with the unwind tables that every x64
// program carries. Code without tables (the stack probe, hand-written assembly) gets the first
// value above it on the stack that points into a loaded module, so one such frame does not end
// the walk.
int WalkStack(CONTEXT context, DWORD64* frames, int capacity) {
  int n = 0;
  while (n < capacity && context.Rip != 0 && ModuleOf(context.Rip) != nullptr) {
    frames[n++] = context.Rip;
    DWORD64 base = 0;
    if (PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &base, nullptr)) {
      void* handlerData = nullptr;
      DWORD64 establisher = 0;
      ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
      continue;
    }
    DWORD64 value = 0;
    bool found = false;
    for (int slot = 0; slot < 64 && !found; ++slot) {
      found = ReadStack(context.Rsp, value) && value != 0 && ModuleOf(value) != nullptr;
      context.Rsp += sizeof value;
    }
    if (!found) break;
    context.Rip = value;
  }
  return n;
}

// Appends one argument so that CommandLineToArgvW and the C runtimes read it back unchanged.
void AddArgument(const wchar_t* argument) {
  commandLine.Put(L' ').Put(L'"');
  for (const wchar_t* p = argument;; ++p) {
    std::size_t backslashes = 0;
    for (; *p == L'\\'; ++p) ++backslashes;
    if (*p == 0) {
      commandLine.Put(L'\\', backslashes * 2);
      break;
    }
    commandLine.Put(L'\\', *p == L'"' ? backslashes * 2 + 1 : backslashes).Put(*p);
  }
  commandLine.Put(L'"');
}

void StartHelper(const Reporter& r, bool saved, const char* what) {
  if (r.helper.empty()) return;
  // A message longer than the buffer is cut; the report file holds all of it.
  int length = 0;
  while (what[length] != 0 && length < 3000) ++length;
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, what, length, whatWide, 4095);
  whatWide[n > 0 ? n : 0] = 0;

  commandLine.Clear().Put(L'"').Add(r.helper).Put(L'"');
  AddArgument(saved ? r.path.c_str() : L"");
  AddArgument(whatWide);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (::CreateProcessW(r.helper.c_str(), const_cast<wchar_t*>(commandLine.c_str()), nullptr,
                       nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hProcess);
  }
}

void ReportFault(Reporter& r) {
  const Fault& fault = r.fault;
  FixedText<160> what;
  if (fault.code == 0) {
    what.Add("Aborted");
  } else {
    what.Add("Fatal exception ").Hex(fault.code, 8);
    if (const char* name = ExceptionName(fault.code)) what.Add(" (").Add(name).Add(")");
  }

  const HANDLE file = OpenReport(r);
  bool saved = file != INVALID_HANDLE_VALUE;
  if (saved) {
    FixedText<1024> text;
    text.Add("\n").Add(what.view()).Add("\n");
    if (fault.record != nullptr && fault.code == EXCEPTION_ACCESS_VIOLATION &&
        fault.record->NumberParameters >= 2) {
      const ULONG_PTR kind = fault.record->ExceptionInformation[0];
      text.Add(kind == 0   ? "Reading"
               : kind == 1 ? "Writing"
                           : "Executing")
          .Add(" address ")
          .Hex(fault.record->ExceptionInformation[1], 16)
          .Add("\n");
    }
    text.Add("\nCall stack:\n");
    WriteAll(file, r.plan->header, saved);
    WriteAll(file, text.view(), saved);
    DWORD64 frames[64];
    const int depth = WalkStack(*fault.context, frames, 64);
    for (int i = 0; i < depth; ++i) {
      FixedText<MAX_PATH * 3 + 64> line;
      AddFrame(line, frames[i]);
      WriteAll(file, line.view(), saved);
    }
    saved = ::CloseHandle(file) && saved;
  }

  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) {
    WriteAll(error, what.view());
    WriteAll(error, saved ? "\nReport written to " : "\nNo report could be written to ");
    WriteAll(error, r.plan->path);
    WriteAll(error, "\n");
  }
  StartHelper(r, saved, what.c_str());
}

// Ends the process once the user has seen the box: with the exception's code, as the system would
// have ended it, or with abort()'s 3. Nothing more runs on the failing thread, whose stack may not
// even hold the way back out of the filter.
[[noreturn]] void ReportAndEnd(Reporter& r) {
  ReportFault(r);
  ::TerminateProcess(::GetCurrentProcess(), r.fault.code != 0 ? r.fault.code : 3);
  std::_Exit(3);
}

DWORD WINAPI ReportingThread(void*) {
  Reporter& r = TheReporter();
  ::WaitForSingleObject(r.go, INFINITE);
  ReportAndEnd(r);
}

// Returns only when another report came first.
void Report(const Fault& fault) {
  Reporter& r = TheReporter();
  if (r.plan->reporting.exchange(true)) return;
  r.fault = fault;
  if (r.thread == nullptr) ReportAndEnd(r);
  ::SetEvent(r.go);
  ::WaitForSingleObject(r.thread, INFINITE);
}

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
  const Reporter& r = TheReporter();
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (IsCppRuntimeException(code) && r.previous != nullptr) return r.previous(pointers);
  Report({code, pointers->ExceptionRecord, pointers->ContextRecord});
  // A fault while another report is under way: end now, and without the system's crash box.
  return EXCEPTION_EXECUTE_HANDLER;
}

void __cdecl OnAbort(int) {
  CONTEXT context{};
  ::RtlCaptureContext(&context);
  Report({0, nullptr, &context});
  // Returning would let the runtime report the fault once more.
  std::_Exit(3);
}

}  // namespace

std::string ProcessId() {
  return std::to_string(::GetCurrentProcessId());
}

std::tm LocalTime(std::time_t time) {
  std::tm local{};
  ::localtime_s(&local, &time);
  return local;
}

std::vector<std::string> ReportFolders() {
  wchar_t buffer[MAX_PATH] = {};
  std::wstring base;
  if (SUCCEEDED(
          ::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    base = buffer;
  }
  if (base.empty()) {
    wchar_t temp[MAX_PATH + 1] = {};
    base.assign(temp, ::GetTempPathW(MAX_PATH + 1, temp));
    while (!base.empty() && base.back() == L'\\') base.pop_back();
  }
  const std::string ours = Narrow(base) + "\\Tarnwick Dornvale";
  return {ours, ours + "\\crash reports"};
}

std::string ExecutableFolder() {
  static wchar_t path[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, 32768);
  if (n == 0 || n >= 32768) return {};
  const std::string exe = Narrow(std::wstring_view(path, n));
  return exe.substr(0, exe.rfind('\\'));
}

bool IsProgram(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Every interactive session has a desktop to show a box on.
bool DesktopAvailable() {
  return true;
}

void InstallFaultHandlers(const ReportPlan& plan) {
  Reporter& r = TheReporter();
  r.plan = &plan;
  for (const std::string& folder : plan.folders) r.folders.push_back(Wide(folder));
  r.path = Wide(plan.path);
  r.helper = Wide(plan.helper);
  r.go = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (r.go != nullptr) {
    r.thread = ::CreateThread(nullptr, 256 * 1024, ReportingThread, nullptr,
                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  }
  r.previous = ::SetUnhandledExceptionFilter(OnException);
  std::signal(SIGABRT, OnAbort);
}

std::string CallStack() {
  CONTEXT context{};
  ::RtlCaptureContext(&context);
  DWORD64 frames[64];
  const int depth = WalkStack(context, frames, 64);
  std::string text;
  for (int i = 0; i < depth; ++i) {
    FixedText<MAX_PATH * 3 + 64> line;
    AddFrame(line, frames[i]);
    text += line.view();
  }
  return text;
}

bool WriteReport(const ReportPlan& /*plan*/, const std::string& text) {
  const HANDLE file = OpenReport(TheReporter());
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  WriteAll(file, text, ok);
  return ::CloseHandle(file) && ok;
}

void RunHelper(const ReportPlan& /*plan*/, bool saved, const std::string& what) {
  StartHelper(TheReporter(), saved, what.c_str());
}

}  // namespace tdv::crash::os
