#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "CheckPrevious5.h"
#include "native.h"
#include "test_support.h"
#include "win32_test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::chrono_literals;

std::wstring Wide(const std::string& s) {
  return std::wstring(s.begin(), s.end());
}

// A record name of this test run alone, so that no other test or real copy meets it.
std::string UniqueName(const std::string& tag) {
  static std::atomic<int> counter{0};
  return "{tdv-test}" + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

struct Peeked {
  bool exists = false;
  TInstanceInfo info;
};

// Looks at the record from outside, holding it only for the moment of reading.
Peeked Peek(const std::string& name) {
  const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(name).c_str());
  if (mapping == nullptr) return {};
  Peeked result;
  if (const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kInstanceInfoSize)) {
    InstanceInfoBytes bytes{};
    std::memcpy(bytes.data(), view, bytes.size());
    ::UnmapViewOfFile(view);
    result = {true, DecodeInstanceInfo(bytes)};
  }
  ::CloseHandle(mapping);
  return result;
}

HWND WindowOf(std::uint32_t handle) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(handle)));
}

DWORD ProcessOf(std::uint32_t handle) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(WindowOf(handle), &pid);
  return pid;
}

class NamedEvent {
 public:
  explicit NamedEvent(const std::string& tag) : name_(UniqueName(tag)) {
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, Wide(name_).c_str());
  }
  ~NamedEvent() { ::CloseHandle(event_); }
  const std::string& name() const { return name_; }
  void Set() { ::SetEvent(event_); }
  void Reset() { ::ResetEvent(event_); }
  bool Wait(std::chrono::milliseconds timeout) {
    return ::WaitForSingleObject(event_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
  }

 private:
  std::string name_;
  HANDLE event_;
};

// Copies of the program, as far as the guard goes: each a process of its own.
class Copies {
 public:
  explicit Copies(std::string mapping) : mapping_(std::move(mapping)) {}
  ~Copies() { quit.Set(); }

  std::unique_ptr<ChildProcess> Start(const char* extra = "") {
    return std::make_unique<ChildProcess>(
        ChildProgram(),
        Wide("guard \"" + mapping_ + "\" " + activated.name() + " " + quit.name() + " " + extra));
  }
  const std::string& mapping() const { return mapping_; }

  NamedEvent activated{"activated"};
  NamedEvent quit{"quit"};

 private:
  std::string mapping_;
};

TEST(InstanceGuard, SecondCopyHandsOverAndTheRecordGoesWithTheLast) {
  Copies copies(UniqueName("handover"));
  EXPECT_FALSE(Peek(copies.mapping()).exists);
  auto first = copies.Start();
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  const TInstanceInfo registered = Peek(copies.mapping()).info;
  EXPECT_TRUE(::IsWindow(WindowOf(registered.WindowHandle)));
  EXPECT_EQ(ProcessOf(registered.WindowHandle), first->id());
  EXPECT_FALSE(copies.activated.Wait(0ms));

  EXPECT_EQ(copies.Start()->Wait(20s), 10);
  EXPECT_TRUE(copies.activated.Wait(10s)) << "the first copy was not brought to the front";
  EXPECT_EQ(Peek(copies.mapping()).info, registered);

  // Minimised, it is restored as well.
  const HWND window = WindowOf(registered.WindowHandle);
  ::ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(Eventually([&] { return ::IsIconic(window) != 0; }));
  copies.activated.Reset();
  EXPECT_EQ(copies.Start()->Wait(20s), 10);
  EXPECT_FALSE(::IsIconic(window));
  EXPECT_TRUE(copies.activated.Wait(10s));
  EXPECT_EQ(Peek(copies.mapping()).info, registered);

  // The first copy ends normally: with its release and its handle closed, the memory is gone.
  copies.quit.Set();
  EXPECT_EQ(first->Wait(20s), 0);
  EXPECT_FALSE(Peek(copies.mapping()).exists);

  // The next start registers afresh.
  copies.quit.Reset();
  auto next = copies.Start();
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  EXPECT_EQ(ProcessOf(Peek(copies.mapping()).info.WindowHandle), next->id());
}

// A close request to the application window (taskkill without /f, or any WM_CLOSE) asks the
// program to end in order; the window itself stays, and with it the handle later copies use.
TEST(ApplicationWindow, CloseRequestAsksToEndAndLeavesTheWindow) {
  const auto appWindow = CreateAppWindow();
  const HWND window = WindowOf(appWindow->Handle());
  ASSERT_TRUE(::IsWindow(window));
  int ends = 0;
  // Before anyone listens, as during start-up: the request waits for the receiver.
  ASSERT_TRUE(::PostMessageW(window, WM_CLOSE, 0, 0));
  appWindow->TakeRequests();
  EXPECT_TRUE(::IsWindow(window));
  appWindow->SetEndReceiver([&ends] { ++ends; });
  EXPECT_EQ(ends, 1);
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(ends, 3);
  EXPECT_TRUE(::IsWindow(window));
  appWindow->SetEndReceiver(nullptr);
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ends, 3);

  // From another process, to a registered copy: a later copy still hands over to it.
  Copies copies(UniqueName("closed"));
  auto first = copies.Start();
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  const HWND registered = WindowOf(Peek(copies.mapping()).info.WindowHandle);
  DWORD_PTR answer = 0;
  ASSERT_TRUE(::SendMessageTimeoutW(registered, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &answer));
  EXPECT_TRUE(::IsWindow(registered));
  EXPECT_EQ(copies.Start()->Wait(20s), 10);
  EXPECT_TRUE(copies.activated.Wait(10s)) << "the closed-at copy was not brought to the front";
}

// Hiding the program's own active window (the main window closing) makes the system activate the
// application window: that is no later copy asking, and the closed window must stay closed. A
// request while the window is on the screen still counts.
TEST(ApplicationWindow, ActivationHandedOnFromAClosedWindowIsNoRequest) {
  const auto appWindow = CreateAppWindow();
  const HWND app = WindowOf(appWindow->Handle());
  int activations = 0;
  appWindow->onActivate = [&activations](const std::string&) { ++activations; };
  const HWND main = ::CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                      nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  ::ShowWindow(main, SW_SHOW);
  ::SetActiveWindow(main);
  ASSERT_EQ(::GetActiveWindow(), main);
  activations = 0;
  ::ShowWindow(main, SW_HIDE);
  EXPECT_EQ(activations, 0) << "the hidden window's hand-on was taken for a request";

  ::ShowWindow(main, SW_SHOW);
  ::SetActiveWindow(main);
  activations = 0;
  ::SetActiveWindow(app);
  EXPECT_EQ(activations, 1);
  ::DestroyWindow(main);
}

TEST(InstanceGuard, KilledCopyLeavesNoRecordBehind) {
  Copies copies(UniqueName("killed"));
  {
    auto first = copies.Start();
    ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  }  // terminated, without its release
  EXPECT_FALSE(Peek(copies.mapping()).exists);
  auto next = copies.Start();
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).exists; }));
  EXPECT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  EXPECT_EQ(next->Wait(500ms), -1) << "the new copy did not register and run";
}

TEST(InstanceGuard, CopiesStartingTogetherLetExactlyOneRun) {
  Copies copies(UniqueName("race"));
  NamedEvent go("go");
  const std::string after = "after=" + go.name();
  std::vector<std::unique_ptr<ChildProcess>> started;
  for (int i = 0; i < 6; ++i) started.push_back(copies.Start(after.c_str()));
  // Every copy has its window and waits at the start line.
  ::Sleep(1000);
  go.Set();
  const auto ended = [&] {
    return std::count_if(started.begin(), started.end(),
                         [](const auto& copy) { return copy->Wait(0ms) != -1; });
  };
  ASSERT_TRUE(Eventually([&] { return ended() == 5; }, 30s)) << ended() << " copies ended";
  int handedOver = 0;
  ChildProcess* running = nullptr;
  for (auto& copy : started) {
    const long code = copy->Wait(0ms);
    if (code == 10) ++handedOver;
    if (code == -1) running = copy.get();
  }
  EXPECT_EQ(handedOver, 5);
  ASSERT_NE(running, nullptr);
  const TInstanceInfo info = Peek(copies.mapping()).info;
  EXPECT_EQ(info.InstanceCount, 1);
  EXPECT_EQ(ProcessOf(info.WindowHandle), running->id());
}

// The lock of a record name keeps every other process out until it is given back.
TEST(InstanceGuard, LockHoldsOtherCopiesBack) {
  Copies copies(UniqueName("locked"));
  auto lock = NativeInstanceRecords().Lock(copies.mapping());
  auto first = copies.Start();
  ::Sleep(1000);
  EXPECT_FALSE(Peek(copies.mapping()).exists) << "the copy went past the lock";
  lock.reset();
  EXPECT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
}

// The first copy hangs with its window minimised: the later one still ends promptly.
TEST(InstanceGuard, FrozenFirstCopyDoesNotHoldUpTheNext) {
  Copies copies(UniqueName("frozen"));
  auto first = copies.Start("frozen");
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  const HWND window = WindowOf(Peek(copies.mapping()).info.WindowHandle);
  ASSERT_TRUE(Eventually([&] { return ::IsIconic(window) != 0; }));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(copies.Start()->Wait(20s), 10);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(HandOver, AFrozenCopyIsGivenUpOnByTheDeadline) {
  Copies copies(UniqueName("frozen-command"));
  auto first = copies.Start("frozen");
  ASSERT_TRUE(Eventually([&] { return Peek(copies.mapping()).info.InstanceCount == 1; }));
  const std::uint32_t handle = Peek(copies.mapping()).info.WindowHandle;
  ASSERT_TRUE(Eventually([&] { return ::IsIconic(WindowOf(handle)) != 0; }));
  const auto start = std::chrono::steady_clock::now();
  // Not unreachable: the command must not run beside a copy that is there.
  EXPECT_EQ(NativeInstanceRecords().HandOver(handle, "dornvale-command 2\n").kind,
            HandOverResult::Kind::NotAccepted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHandOverAcceptDeadline + 2s);
}

TEST(InstanceGuard, BackslashesInTheNameBecomeUnderscores) {
  const std::string name = UniqueName("Local\\slashed\\name");
  std::string stored = name;
  std::replace(stored.begin(), stored.end(), '\\', '_');
  Copies copies(name);
  auto first = copies.Start();
  EXPECT_TRUE(Eventually([&] { return Peek(stored).info.InstanceCount == 1; }));
}

// Another kind of object already carries the name: the record cannot be had, and the error says
// which system error it was, as users have always seen it.
TEST(InstanceGuard, RecordThatCannotBeCreatedRaisesTheSystemError) {
  const std::string name = UniqueName("taken");
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, Wide(name).c_str());
  InstanceGuard guard(NativeInstanceRecords());
  try {
    guard.ActivatePreviousInstance(1234, name, 1);
    ADD_FAILURE() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(std::string(e.what()).rfind("System Error.  Code: 6.\n", 0), 0u) << e.what();
    EXPECT_GT(std::string(e.what()).size(), std::string("System Error.  Code: 6.\n").size());
  }
  ::CloseHandle(event);
}

}  // namespace
}  // namespace tdv
