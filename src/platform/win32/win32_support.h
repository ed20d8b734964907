// The Win32 boundary: wide strings in and out of the system calls, UTF-8 everywhere else.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <string>
#include <string_view>

namespace tdv::win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's own text for an error code, without the trailing line break.
std::string ErrorText(DWORD error);

// From here on the command line's text goes to pipes and files as the system's console tools
// write theirs (the console's code page, CR LF), not as UTF-8 with LF; for the console companion.
void WriteAsConsoleTool();

// The shell's file operation that removes a tree; tests put a recorder in its place to see the
// flags it is given (a tree must never go to the recycle bin).
extern int(WINAPI* ShellFileOperation)(SHFILEOPSTRUCTW* operation);

// Owns a kernel handle; both null and INVALID_HANDLE_VALUE count as none.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  // Closes the handle now; returns false when the system reports a failure.
  bool reset(HANDLE h = nullptr) {
    bool closed = true;
    if (*this) closed = ::CloseHandle(h_) != 0;
    h_ = h;
    return closed;
  }

 private:
  HANDLE h_;
};

}  // namespace tdv::win32
