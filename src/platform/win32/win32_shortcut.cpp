// A profile's shortcut on the Windows desktop: a shell link to the program, with its icon.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

#include "native.h"
#include "shortcut.h"
#include "win32_support.h"

namespace tdv {
namespace {

// Releases a COM interface at the end of its scope.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

std::string Failed(const char* step, HRESULT hr) {
  return std::string("The shortcut could not be made (") + step +
         "): " + win32::ErrorText(static_cast<DWORD>(hr));
}

}  // namespace

ShortcutResult CreateProfileShortcut(const Companion& row, const std::string& profile,
                                     const std::string& program) {
  ShortcutResult result;
  // The window's thread has COM already; a thread without it gets it for this call.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  struct Uninit {
    bool own;
    ~Uninit() {
      if (own) ::CoUninitialize();
    }
  } uninit{SUCCEEDED(com)};

  PWSTR desktop = nullptr;
  HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_CREATE, nullptr, &desktop);
  if (FAILED(hr)) {
    result.error = Failed("no desktop folder", hr);
    return result;
  }
  const std::wstring place =
      std::wstring(desktop) + L"\\" + win32::Wide(ShortcutName(row, profile)) + L".lnk";
  ::CoTaskMemFree(desktop);

  std::string arguments;
  for (const std::string& arg : ShortcutArguments(row, profile)) {
    arguments += (arguments.empty() ? "" : " ") + WindowsArgument(arg);
  }
  const std::wstring exe = win32::Wide(program);
  const std::wstring folder = exe.substr(0, exe.find_last_of(L"\\/") + 1);

  Released<IShellLinkW> link;
  hr = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link.p));
  if (FAILED(hr)) {
    result.error = Failed("no shell link", hr);
    return result;
  }
  link.p->SetPath(exe.c_str());
  link.p->SetArguments(win32::Wide(arguments).c_str());
  link.p->SetWorkingDirectory(folder.c_str());
  link.p->SetIconLocation(exe.c_str(), 0);
  link.p->SetDescription(win32::Wide(ShortcutName(row, profile)).c_str());
  Released<IPersistFile> file;
  hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
  if (SUCCEEDED(hr)) hr = file.p->Save(place.c_str(), TRUE);
  if (FAILED(hr)) {
    result.error = Failed(win32::Narrow(place).c_str(), hr);
    return result;
  }
  result.places.push_back(win32::Narrow(place));
  return result;
}

}  // namespace tdv
