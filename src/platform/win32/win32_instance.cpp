// The shared instance record and window activation on Windows. The record is named shared memory
// backed by the paging file, in the session's own namespace; the system discards it when the last
// process holding it closes its handle or ends. A named mutex serialises the guard's steps.
//
// The handle a copy registers is that of its application window: a zero-size tool window that
// exists before any form. A later copy restores it when minimised and brings it to the front; the
// window then hands the activation on to the program's main window.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "CheckPrevious5.h"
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

// WM_COPYDATA tags: a command handed over, the running copy's accept of it, and the answer sent
// back to the window it came from.
constexpr ULONG_PTR kCommandTag = 0x54445643;  // "TDVC"
constexpr ULONG_PTR kAcceptTag = 0x54445654;   // "TDVT"
constexpr ULONG_PTR kAnswerTag = 0x54445641;   // "TDVA"
constexpr wchar_t kAnswerClass[] = L"TdvCommandAnswer";

struct AwaitedAnswer {
  bool accepted = false;
  bool gaveUp = false;  // the deadline passed: an accept that comes now is refused
  bool answered = false;
  std::string text;
};

LRESULT CALLBACK AnswerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* awaited = reinterpret_cast<AwaitedAnswer*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_COPYDATA && awaited != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data->dwData == kAcceptTag) {
      if (awaited->gaveUp) return FALSE;
      awaited->accepted = true;
      return TRUE;
    }
    if (data->dwData != kAnswerTag) return FALSE;
    awaited->text.assign(static_cast<const char*>(data->lpData), data->cbData);
    awaited->answered = true;
    return TRUE;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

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

  HandOverResult HandOver(std::uint32_t windowHandle, const std::string& request) override {
    HandOverResult result;
    const HWND target = ToWindow(windowHandle);
    if (!::IsWindow(target)) return result;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &AnswerProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kAnswerClass;
    ::RegisterClassExW(&windowClass);
    // A window only for messages, which the running copy answers to.
    AwaitedAnswer awaited;
    const HWND own = ::CreateWindowExW(0, kAnswerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, &awaited);
    if (own == nullptr) return result;
    COPYDATASTRUCT data{kCommandTag, static_cast<DWORD>(request.size()),
                        const_cast<char*>(request.data())};
    DWORD_PTR taken = FALSE;
    const bool delivered =
        0 != ::SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(own),
                                   reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                                   static_cast<UINT>(kHandOverAcceptDeadline.count()), &taken);
    // The running copy accepts within that call, and carries the command out only when this
    // side confirmed the accept; from here on, past the deadline, it is refused.
    awaited.gaveUp = !awaited.accepted;
    if (awaited.gaveUp && !delivered && ::IsWindow(target)) {
      // There, but hung or too busy to take it in time.
      result.kind = HandOverResult::Kind::NotAccepted;
    } else if (awaited.accepted) {
      // The answer may take as long as the operation does; a copy that ends meanwhile sends none.
      result.kind = HandOverResult::Kind::NoAnswer;
      while (!awaited.answered && ::IsWindow(target)) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
      }
      if (awaited.answered) {
        result.kind = HandOverResult::Kind::Answered;
        result.answer = std::move(awaited.text);
      }
    }
    ::DestroyWindow(own);
    return result;
  }

  // Named shared memory and window messages do not cross sessions: the copy of this session is
  // the one to try, and it answers for another live folder that the command is not its own.
  std::vector<std::uint32_t> CopiesOn(const std::string& /*liveFolder*/) override {
    try {
      if (const std::uint32_t running = RunningCopy(*this, std::string(kInstanceMappingName));
          running != 0) {
        return {running};
      }
    } catch (const EOSError&) {
    }
    return {};
  }
};

constexpr wchar_t kWindowClass[] = L"TdvApplicationWindow";

// The window that lost the activation is one of this program's and no longer on the screen.
bool HandedOnFromOwnHiddenWindow(HWND previous) {
  if (previous == nullptr) return false;
  if (!::IsWindow(previous)) return true;  // destroyed while active, as a closing window is
  DWORD process = 0;
  ::GetWindowThreadProcessId(previous, &process);
  return process == ::GetCurrentProcessId() && !::IsWindowVisible(previous);
}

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
    // Brought to the front by a later copy: the main window takes over from here. When one of the
    // program's own windows is hidden while active (the main window closing), the system hands
    // the activation on to this window; that is nobody's request, and taking it as one would put
    // the closed window back on the screen until the program ends.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && self != nullptr &&
        self->onActivate && !HandedOnFromOwnHiddenWindow(reinterpret_cast<HWND>(lParam))) {
      self->onActivate(std::string());
    }
    // A command handed over: taken now, answered once it has run.
    if (message == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const HWND sender = reinterpret_cast<HWND>(wParam);
      if (data->dwData != kCommandTag || !self->onCommand || !::IsWindow(sender)) return FALSE;
      // The sender still waits in its call, and takes this accept there; one that gave up by now
      // refuses it, and its command is dropped.
      COPYDATASTRUCT accept{kAcceptTag, 0, nullptr};
      DWORD_PTR confirmed = FALSE;
      if (!::SendMessageTimeoutW(sender, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&accept),
                                 SMTO_ABORTIFHUNG, kActivationDeadlineMs, &confirmed) ||
          confirmed != TRUE) {
        return FALSE;
      }
      self->onCommand(std::string(static_cast<const char*>(data->lpData), data->cbData),
                      [sender](const std::string& answer) {
                        COPYDATASTRUCT reply{kAnswerTag, static_cast<DWORD>(answer.size()),
                                             const_cast<char*>(answer.data())};
                        DWORD_PTR ignored = 0;
                        ::SendMessageTimeoutW(sender, WM_COPYDATA, 0,
                                              reinterpret_cast<LPARAM>(&reply), SMTO_ABORTIFHUNG,
                                              2000, &ignored);
                      });
      return TRUE;
    }
    // The window lives as long as the program and carries the handle later copies hand over to:
    // a close request to it (taskkill, or one that comes before the main window exists) ends the
    // program in order instead of destroying it.
    if (message == WM_CLOSE) {
      if (self != nullptr) self->RequestEnd();
      return 0;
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
