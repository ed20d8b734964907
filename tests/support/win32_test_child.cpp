// A stand-in process for the Windows platform tests.
//   tdv_test_child wait SECONDS
//       stays alive that long; the test normally ends it sooner
//   tdv_test_child guard MAPPING ACTIVATED QUIT [frozen | after=EVENT]
//       runs the single-instance guard as the program does, with an application window. After a
//       hand-over it ends with 10. Registered, it sets the event ACTIVATED whenever a later copy
//       brings it to the front, and ends with 0 once the event QUIT is set. "frozen": minimises
//       its window and then stops answering messages. "after=EVENT": waits for that event before
//       the guard runs, so that several copies can start at one instant.
//   tdv_test_child record FILE [ARGS...]
//       writes its own command line (UTF-8) to FILE
//   tdv_test_child close-app-window SECONDS
//       posts a close request to the program's application window as soon as it exists; ends
//       with 1 when none appears in time
//   tdv_test_child
//       stands in for the program that the console companion starts for the window: writes "one"
//       to standard output, "two" to standard error and "three" to standard output, a moment
//       apart, then after 8 seconds "four" to standard output, each a line of its own
//   tdv_test_child hand-over FILE
//       hands the bytes of FILE to the session's running copy of the program as a later start
//       hands a command, and prints its answer; ends with 1 when it did not answer
//   tdv_test_child placement TITLE
//       prints what GetWindowPlacement reports for the top-level window of that title, as the
//       settings file holds it: "Flags=F", "MinMaxPos=X,Y,X,Y" and "NormPos=L,T,R,B" lines; ends
//       with 1 when there is no such window
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CheckPrevious5.h"
#include "native.h"
#include "text.h"

namespace {

std::wstring Wide(const char* text) {
  const std::u16string u16 = tdv::Utf8ToUtf16(text);
  return std::wstring(u16.begin(), u16.end());
}

int Guard(int argc, char** argv) {
  const HANDLE activated = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[3]).c_str());
  const HANDLE quit = ::OpenEventW(SYNCHRONIZE, FALSE, Wide(argv[4]).c_str());
  if (activated == nullptr || quit == nullptr) return 3;
  const bool frozen = argc > 5 && std::strcmp(argv[5], "frozen") == 0;
  if (argc > 5 && std::strncmp(argv[5], "after=", 6) == 0) {
    const HANDLE go = ::OpenEventW(SYNCHRONIZE, FALSE, Wide(argv[5] + 6).c_str());
    if (go == nullptr) return 3;
    ::WaitForSingleObject(go, INFINITE);
  }

  const auto window = tdv::CreateAppWindow();
  window->onActivate = [activated](const std::string&) { ::SetEvent(activated); };
  tdv::InstanceGuard guard(tdv::NativeInstanceRecords());
  if (guard.ActivatePreviousInstance(window->Handle(), argv[2], 1)) {
    guard.Release();
    return 10;
  }
  if (frozen) {
    const HWND own = reinterpret_cast<HWND>(
        static_cast<std::intptr_t>(static_cast<std::int32_t>(window->Handle())));
    ::ShowWindow(own, SW_MINIMIZE);
    ::WaitForSingleObject(quit, INFINITE);
  } else {
    while (::MsgWaitForMultipleObjects(1, &quit, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      window->TakeRequests();
    }
  }
  guard.Release();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "wait") == 0) {
    ::Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  if (argc >= 5 && std::strcmp(argv[1], "guard") == 0) return Guard(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "record") == 0) {
    const wchar_t* line = ::GetCommandLineW();
    const std::string utf8 = tdv::Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(line), std::wcslen(line)));
    std::ofstream(std::filesystem::path(Wide(argv[2])), std::ios::binary) << utf8;
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "close-app-window") == 0) {
    const DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::atoi(argv[2])) * 1000;
    for (;;) {
      if (const HWND window = ::FindWindowW(L"TdvApplicationWindow", nullptr)) {
        return ::PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
      }
      if (static_cast<LONG>(::GetTickCount() - deadline) >= 0) return 1;
      ::Sleep(1);
    }
  }
  if (argc == 1) {
    const auto say = [](DWORD which, const char* line) {
      DWORD written = 0;
      ::WriteFile(::GetStdHandle(which), line, static_cast<DWORD>(std::strlen(line)), &written,
                  nullptr);
      ::Sleep(200);
    };
    say(STD_OUTPUT_HANDLE, "one\n");
    say(STD_ERROR_HANDLE, "two\n");
    say(STD_OUTPUT_HANDLE, "three\n");
    ::Sleep(8000);
    say(STD_OUTPUT_HANDLE, "four\n");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "hand-over") == 0) {
    std::ifstream in(std::filesystem::path(Wide(argv[2])), std::ios::binary);
    const std::string message((std::istreambuf_iterator<char>(in)), {});
    tdv::InstanceRecordSystem& records = tdv::NativeInstanceRecords();
    const std::uint32_t running = tdv::RunningCopy(records, std::string(tdv::kInstanceMappingName));
    if (running == 0) return 1;
    const tdv::HandOverResult handed = records.HandOver(running, message);
    if (handed.kind != tdv::HandOverResult::Kind::Answered) return 1;
    std::fwrite(handed.answer.data(), 1, handed.answer.size(), stdout);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "placement") == 0) {
    // In the window system's own pixels at any display scaling, as the program itself reads them.
    ::SetProcessDPIAware();
    // The program's application window may carry the same title; it is not the one asked for.
    const std::wstring title = Wide(argv[2]);
    HWND window = nullptr;
    while ((window = ::FindWindowExW(nullptr, window, nullptr, title.c_str())) != nullptr) {
      wchar_t kind[64] = {};
      ::GetClassNameW(window, kind, 64);
      if (std::wcscmp(kind, L"TdvApplicationWindow") != 0) break;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (window == nullptr || !::GetWindowPlacement(window, &placement)) return 1;
    const RECT& r = placement.rcNormalPosition;
    std::printf("Flags=%u\nMinMaxPos=%ld,%ld,%ld,%ld\nNormPos=%ld,%ld,%ld,%ld\n", placement.flags,
                placement.ptMinPosition.x, placement.ptMinPosition.y, placement.ptMaxPosition.x,
                placement.ptMaxPosition.y, r.left, r.top, r.right, r.bottom);
    return 0;
  }
  return 2;
}
