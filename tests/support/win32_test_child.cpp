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
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
  return 2;
}
