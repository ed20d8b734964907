#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "native.h"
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

}  // namespace
}  // namespace tdv
