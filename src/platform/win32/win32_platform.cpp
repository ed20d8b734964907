// The platform layer on Windows: the roaming folder from the shell, the process list from a
// Toolhelp snapshot, file work through the kernel's wide-character calls.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <random>
#include <vector>

#include "platform.h"
#include "text.h"
#include "win32_support.h"

namespace tdv {

const char kPathSeparator = '\\';
// Windows reports executable paths with backslashes, and a drive-relative one after a colon; a
// slash is an ordinary character there.
const std::string_view kExeNameSeparators = "\\:";

namespace {

using win32::ErrorText;
using win32::Handle;
using win32::Narrow;
using win32::Wide;

FsResult FromError(DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return FsResult::Missing(ErrorText(error));
  }
  return FsResult::Failure(ErrorText(error));
}

// Attributes of what a path names, with a link replaced by its target: a link whose target cannot
// be opened names nothing.
DWORD TargetAttributes(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  const Handle target(::CreateFileW(wide.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!target || !::GetFileInformationByHandle(target.get(), &info)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.dwFileAttributes;
}

// A name beside the target that no other copy picks: ".tdv-" and six random characters.
std::string TempSuffix() {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, 35);
  std::string suffix = ".tdv-";
  for (int i = 0; i < 6; ++i) suffix += kChars[pick(random)];
  return suffix;
}

bool CopyBytes(HANDLE in, HANDLE out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0) return true;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!::WriteFile(out, buffer.data() + done, got - done, &put, nullptr)) return false;
      done += put;
    }
  }
}

// SHFileOperationW answers with codes of its own for some failures, Win32 codes for others.
std::string ShellErrorText(int code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(code));
  const bool shellCode = (code >= 0x71 && code <= 0x88) || code == 0xB7 || code >= 0x400;
  std::string text = "The shell could not remove the folder (code " + std::string(hex) + ")";
  if (!shellCode) text += ": " + ErrorText(static_cast<DWORD>(code));
  return text;
}

class Win32Platform final : public Platform {
 public:
  std::string UserAppDataFolder() override {
    // The shell fills the buffer only on success; it starts empty so a failure reads as none.
    wchar_t buffer[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer);
    return Utf16ToUtf8(
        CutAtNul(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), MAX_PATH)));
  }

  std::vector<std::string> RunningExecutableNames() override {
    std::vector<std::string> names;
    const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0));
    if (!snapshot) return names;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
      const std::u16string_view exe(reinterpret_cast<const char16_t*>(entry.szExeFile),
                                    std::size(entry.szExeFile));
      names.push_back(Utf16ToUtf8(CutAtNul(exe)));
    }
    return names;
  }

  bool FolderExists(const std::string& path) override {
    const DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool FileExists(const std::string& path) override {
    const DWORD attributes = TargetAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  FsResult MakeFolder(const std::string& path) override {
    if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return FsResult::Success();
    return FsResult::Failure(ErrorText(::GetLastError()));
  }

  FsResult CopyOver(const std::string& from, const std::string& to) override {
    // A companion may hold its file open for writing while we read it.
    const Handle in(::CreateFileW(Wide(from).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return FromError(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) {
      return FsResult::Failure(ErrorText(::GetLastError()));
    }

    // The copy goes to a fresh file beside the target and replaces it only when complete and on
    // the disk, so a failure at any point leaves the old target whole.
    std::wstring temp;
    Handle out;
    for (int attempt = 0; attempt < 100 && !out; ++attempt) {
      temp = Wide(to + TempSuffix());
      out.reset(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      const DWORD error = ::GetLastError();
      if (!out && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        return FsResult::Failure(ErrorText(error));
      }
    }
    if (!out) return FsResult::Failure(ErrorText(ERROR_FILE_EXISTS));
    const auto fail = [&](DWORD error) {
      out.reset();
      ::DeleteFileW(temp.c_str());
      return FsResult::Failure(ErrorText(error));
    };
    if (!CopyBytes(in.get(), out.get())) return fail(::GetLastError());
    // Keep the original's time of last change, as a copy made by the shell does.
    if (!::SetFileTime(out.get(), nullptr, nullptr, &info.ftLastWriteTime)) {
      return fail(::GetLastError());
    }
    if (!::FlushFileBuffers(out.get())) return fail(::GetLastError());
    if (!out.reset()) return fail(::GetLastError());
    if (!::MoveFileExW(temp.c_str(), Wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return fail(::GetLastError());
    }
    return FsResult::Success();
  }

  FsResult RemoveFile(const std::string& path) override {
    if (::DeleteFileW(Wide(path).c_str())) return FsResult::Success();
    return FromError(::GetLastError());
  }

  FsResult RemoveTree(const std::string& path) override {
    // The shell expands wildcards in the names it is given: a path holding one would remove
    // whatever it matches.
    if (path.empty() || path.find_first_of("*?") != std::string::npos) {
      return FsResult::Failure(ErrorText(ERROR_INVALID_NAME));
    }
    // A list of one name, closed by an empty one: the string's own NUL ends the list.
    std::wstring list = Wide(path);
    list.push_back(L'\0');
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = nullptr;
    operation.wFunc = FO_DELETE;
    operation.pFrom = list.c_str();
    operation.pTo = nullptr;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    const int result = ::SHFileOperationW(&operation);
    if (result == 0 && !operation.fAnyOperationsAborted) return FsResult::Success();
    return FsResult::Failure(ShellErrorText(result));
  }
};

}  // namespace

Platform& NativePlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace tdv
