#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "native.h"
#include "paths.h"
#include "settings.h"
#include "shortcut.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

// The link is read back through the shell, and its arguments split as the program splits its
// own: every name comes back as it was, the program's icon with it.
TEST(Win32ShortcutTest, TheLinkRunsTheProgramWithTheProfileAsNamed) {
  TempPrefix prefix;  // only where the profile is a throwaway one
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const Companion& kaleth = Companions()[0];
  const std::string program = "C:\\Program Files\\Tarnwick Dornvale\\Dornvale.exe";
  for (const std::string name : {"Work", "Tom's 100% & (x) #1 ~ ;", "-dash", "\xC3\x9Cn\xC3\xAF"}) {
    SCOPED_TRACE(name);
    const ShortcutResult made = CreateProfileShortcut(kaleth, name, program);
    ASSERT_EQ(made.error, "");
    ASSERT_EQ(made.places.size(), 1u);
    const fs::path place = U8(made.places[0]);
    EXPECT_EQ(Utf8(place.filename()), ShortcutName(kaleth, name) + ".lnk");

    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Load(place.wstring().c_str(), STGM_READ)));
    wchar_t text[2048];
    int icon = -1;
    ASSERT_TRUE(SUCCEEDED(link->GetIconLocation(text, 2048, &icon)));
    EXPECT_EQ(std::wstring(text), U8(program).wstring());
    EXPECT_EQ(icon, 0);
    ASSERT_TRUE(SUCCEEDED(link->GetArguments(text, 2048)));
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW((L"Dornvale.exe " + std::wstring(text)).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(fs::path(split[i])));
    ::LocalFree(split);
    EXPECT_EQ(args, ShortcutArguments(kaleth, name));
    ASSERT_TRUE(SUCCEEDED(link->GetPath(text, 2048, nullptr, 0)));
    EXPECT_EQ(std::wstring(text), U8(program).wstring());
    file->Release();
    link->Release();
    fs::remove(place);
  }
  ::CoUninitialize();
}

// A double-click opens the link as the shell's "open" of it: the program it names loads the
// profile. The program is the deployed one, which the build hands over in TDV_DEPLOYED_PROGRAM.
TEST(Win32ShortcutTest, OpeningTheLinkLoadsTheProfile) {
  const char* deployed = std::getenv("TDV_DEPLOYED_PROGRAM");
  if (deployed == nullptr || *deployed == '\0') GTEST_SKIP() << "no deployed program named";
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  WriteFile(live / "Kaleth.ini", "live");
  WriteFile(live / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
  {
    SettingsStore store(NativePlatform());
    store.Reload();
    store.WriteStringList("Dornvale Options\\KalethComboBox_Items", {"Work"});
  }
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const Companion& kaleth = Companions()[0];
  const ShortcutResult made = CreateProfileShortcut(kaleth, "Work", deployed);
  ASSERT_EQ(made.error, "");
  ASSERT_EQ(made.places.size(), 1u);
  const std::wstring link = U8(made.places[0]).wstring();
  SHELLEXECUTEINFOW open{};
  open.cbSize = sizeof open;
  open.fMask = SEE_MASK_NOCLOSEPROCESS;
  open.lpVerb = L"open";
  open.lpFile = link.c_str();
  open.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(::ShellExecuteExW(&open));
  ASSERT_NE(open.hProcess, nullptr);
  ASSERT_EQ(::WaitForSingleObject(open.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 1;
  ::GetExitCodeProcess(open.hProcess, &status);
  ::CloseHandle(open.hProcess);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "work");
  fs::remove(U8(made.places[0]));
  ::CoUninitialize();
}

}  // namespace
}  // namespace tdv
