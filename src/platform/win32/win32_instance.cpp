// The shared instance record and window activation on Windows. The record is named shared memory
// backed by the paging file, in the session's own namespace; the system discards it when the last
// process holding it closes its handle or ends. A named mutex serialises the guard's steps.
//
// The handle a copy registers is that of its application window: a zero-size tool window that
// exists before any form. A later copy restores it when minimised and brings it to the front; the
// window then hands the activation on to the program's main window.
#include <windows.h>

#include <cstring>

#include "native.h"
#include "win32_support.h"

namespace tdv {
namespace {

using win32::ErrorText;
using win32::Handle;
using win32::Wide;

// How long a later copy waits for the first one to answer; a frozen first copy must not hold it
// up.
constexpr UINT kActivationDeadlineMs = 500;

[[noreturn]] void RaiseLastOSError() {
  const DWORD error = ::GetLastError();
  throw EOSError(error, error != 0 ? ErrorText(error) : std::string());
}

// Window handles keep to 32 bits so that 32- and 64-bit programs can pass them to each other;
// the upper half is the sign extension of the lower.
std::uint32_t ToHandle(HWND window) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}
HWND ToWindow(std::uint32_t handle) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(handle)));
}

class MutexLock final : public SharedRecordLock {
 public:
  explicit MutexLock(Handle mutex) : mutex_(std::move(mutex)) {}
  ~MutexLock() override { ::ReleaseMutex(mutex_.get()); }

 private:
  Handle mutex_;
};

class MappedRecord final : public SharedRecordView {
 public:
  MappedRecord(Handle mapping, void* view, bool existed)
      : mapping_(std::move(mapping)), view_(view), existed_(existed) {}
  ~MappedRecord() override { ::UnmapViewOfFile(view_); }

  bool Existed() const override { return existed_; }
  TInstanceInfo Read() const override {
    InstanceInfoBytes bytes{};
    std::memcpy(bytes.data(), view_, bytes.size());
    return DecodeInstanceInfo(bytes);
  }
  void Write(const TInstanceInfo& info) override {
    const InstanceInfoBytes bytes = EncodeInstanceInfo(info);
    std::memcpy(view_, bytes.data(), bytes.size());
  }

 private:
  Handle mapping_;  // closed after the view is unmapped
  void* view_;
  bool existed_;
};

class Win32InstanceRecords final : public InstanceRecordSystem {
 public:
  std::unique_ptr<SharedRecordLock> Lock(const std::string& name) override {
    // A mapping and a mutex cannot share a name: the mutex gets one of its own.
    Handle mutex(::CreateMutexW(nullptr, FALSE, Wide(name + "+Lock").c_str()));
    if (!mutex) RaiseLastOSError();
    // Abandoned: a copy ended while holding it. The record holds whole values all the same, since
    // every change of it is one write of all eight bytes.
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) RaiseLastOSError();
    return std::make_unique<MutexLock>(std::move(mutex));
  }

  std::unique_ptr<SharedRecordView> OpenOrCreate(const std::string& name) override {
    Handle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        kInstanceInfoSize, Wide(name).c_str()));
    if (!mapping) RaiseLastOSError();
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kInstanceInfoSize);
    if (view == nullptr) RaiseLastOSError();
    return std::make_unique<MappedRecord>(std::move(mapping), view, existed);
  }

  void Activate(std::uint32_t windowHandle) override {
    const HWND window = ToWindow(windowHandle);
    if (!::IsWindow(window)) return;
    // ShowWindow waits for the window's thread; a copy that does not answer is left alone.
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kActivationDeadlineMs,
                               &answer)) {
      return;
    }
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
  }
};

constexpr wchar_t kWindowClass[] = L"TdvApplicationWindow";

class Win32AppWindow final : public AppWindow {
 public:
  Win32AppWindow() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32AppWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);  // fails harmlessly when a second window registers again
    // Shown but of no size and off the task bar, so that it can be brought to the front without
    // anything appearing.
    window_ =
        ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"Tarnwick Dornvale", WS_POPUP,
                          ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2,
                          0, 0, nullptr, nullptr, instance, this);
    if (window_ != nullptr) ::ShowWindow(window_, SW_SHOWNOACTIVATE);
  }
  ~Win32AppWindow() override {
    if (window_ != nullptr) ::DestroyWindow(window_);
  }

  // Without a window (no desktop to make it on) the handle is still not 0: an odd value, which no
  // window handle ever is, so later copies find nothing to activate and only end.
  std::uint32_t Handle() const override { return window_ != nullptr ? ToHandle(window_) : 1; }
  int ActivationDescriptor() const override { return -1; }

  void TakeRequests() override {
    if (window_ == nullptr) return;
    MSG message;
    while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32AppWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Brought to the front by a later copy: the main window takes over from here.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && self != nullptr &&
        self->onActivate) {
      self->onActivate(std::string());
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
};

}  // namespace

InstanceRecordSystem& NativeInstanceRecords() {
  static Win32InstanceRecords records;
  return records;
}

std::unique_ptr<AppWindow> CreateAppWindow() {
  return std::make_unique<Win32AppWindow>();
}

}  // namespace tdv
