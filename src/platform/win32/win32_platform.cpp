// The platform layer on Windows: the roaming folder from the shell, the process list from a
// Toolhelp snapshot, file work through the kernel's wide-character calls.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "companions.h"
#include "native.h"
#include "platform.h"
#include "text.h"
#include "win32_support.h"

namespace tdv {

int(WINAPI* win32::ShellFileOperation)(SHFILEOPSTRUCTW*) = ::SHFileOperationW;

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

constexpr std::wstring_view kTempMark = L".tdv-";
constexpr std::size_t kTempSuffix = 6;
constexpr std::wstring_view kTempChars =
    L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Creates a fresh temporary file beside target, ".tdv-" and six random letters or digits after
// its name; the handle is not inherited by child processes.
Handle CreateTemporary(const std::wstring& target, std::wstring& name, DWORD& error) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempChars.size() - 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target;
    name += kTempMark;
    for (std::size_t i = 0; i < kTempSuffix; ++i) name += kTempChars[pick(random)];
    Handle file(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    error = ::GetLastError();
    if (file || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) return file;
  }
  return Handle();
}

bool IsTemporaryOf(std::wstring_view entry, std::wstring_view fileName) {
  if (entry.size() != fileName.size() + kTempMark.size() + kTempSuffix) return false;
  // The file system ignores letter case, and so does the match of the file's own name.
  if (::CompareStringOrdinal(entry.data(), static_cast<int>(fileName.size()), fileName.data(),
                             static_cast<int>(fileName.size()), TRUE) != CSTR_EQUAL) {
    return false;
  }
  entry.remove_prefix(fileName.size());
  if (entry.substr(0, kTempMark.size()) != kTempMark) return false;
  entry.remove_prefix(kTempMark.size());
  return entry.find_first_not_of(kTempChars) == std::wstring_view::npos;
}

bool WriteAll(HANDLE out, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD put = 0;
    if (!::WriteFile(out, bytes.data(), chunk, &put, nullptr)) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

// The path of an open file as the system names it, without the "\\?\" that it puts in front.
std::wstring PathOfHandle(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n);
  }
  if (path.starts_with(LR"(\\?\UNC\)")) return L"\\\\" + path.substr(8);
  if (path.starts_with(LR"(\\?\)")) return path.substr(4);
  return path;
}

// Where a file path finally leads when it names a link. When the link's target does not exist
// yet and create is set, the target is created (empty) through the link, so that the work can
// happen beside it.
std::wstring FinalTarget(const std::wstring& path, bool create) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  Handle target(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!target && create) {
    target.reset(::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!target) return path;
  const std::wstring final = PathOfHandle(target.get());
  return final.empty() ? path : final;
}

// How many names the file has; 0 when that cannot be told.
DWORD LinkCount(const std::wstring& path) {
  const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file || !::GetFileInformationByHandle(file.get(), &info)) return 0;
  return info.nNumberOfLinks;
}

std::wstring::size_type LastSeparator(const std::wstring& path) {
  return path.find_last_of(L"\\/");
}

// Milliseconds since 1970 from the 100-nanosecond steps since 1601 that Windows counts in.
// 100-ns ticks since 1970-01-01 UTC.
std::int64_t UnixTicks(const FILETIME& time) {
  constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 to 1970, in 100 ns
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) |
                                   time.dwLowDateTime) -
         kEpochDifference;
}

std::int64_t UnixMilliseconds(const FILETIME& time) {
  const std::int64_t ticks = UnixTicks(time);
  std::int64_t ms = ticks / 10000;
  if (ticks % 10000 < 0) --ms;  // finer parts dropped towards the past, as elsewhere
  return ms;
}

// On failure GetLastError tells why and side which end failed.
bool CopyBytes(HANDLE in, HANDLE out, FsResult::Side& side) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      side = FsResult::Side::Reading;
      return false;
    }
    if (got == 0) return true;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!::WriteFile(out, buffer.data() + done, got - done, &put, nullptr)) {
        side = FsResult::Side::Writing;
        return false;
      }
      done += put;
    }
  }
}

// A name can lead to a device or a pipe, which is not a file this program copies or reads: a
// read from one may wait for ever or never end.
FsResult CheckIsDiskFile(HANDLE file) {
  const DWORD type = ::GetFileType(file);
  if (type == FILE_TYPE_DISK) return FsResult::Success();
  const char* kind = type == FILE_TYPE_PIPE   ? "a pipe"
                     : type == FILE_TYPE_CHAR ? "a character device"
                                              : "not a file of a known kind";
  return FsResult::Failure(std::string("Not a regular file but ") + kind);
}

// The program's own files (the lock file, the history's counter and manifests) are never reached
// through a link or another reparse point: one put there would have the program write, or make, a
// file of somebody else's choosing.
constexpr const char* kOwnFileLinkText =
    "A link stands in place of the program's own file, and is not followed";

// Why an own file that could not be opened was refused: what stands at its name, where that
// tells more than the system's error.
FsResult OwnFileOpenFailure(const std::wstring& path, DWORD error) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return FsResult::Failure(kOwnFileLinkText);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FsResult::Failure("Not a regular file but a folder");
  }
  return FromError(error);
}

// An own file opened with FILE_FLAG_OPEN_REPARSE_POINT is the name itself: only a plain file on a
// disk is kept.
FsResult CheckOwnFile(HANDLE file) {
  if (FsResult kind = CheckIsDiskFile(file); !kind.ok()) return kind;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) {
    return FsResult::Failure(ErrorText(::GetLastError()));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return FsResult::Failure(kOwnFileLinkText);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return FsResult::Failure("Not a regular file but a folder");
  }
  return FsResult::Success();
}

// Reads an open file to its end, at most kMaxWholeFileBytes of it.
FsResult ReadToEnd(HANDLE in, std::string& bytes) {
  const FsResult tooLarge = FsResult::Failure("The file is larger than " +
                                              std::to_string(kMaxWholeFileBytes >> 20) + " MiB");
  bytes.clear();
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(in, &size) && size.QuadPart > 0) {
    if (size.QuadPart > kMaxWholeFileBytes) return tooLarge;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return FsResult::Failure(ErrorText(::GetLastError()));
    }
    if (got == 0) return FsResult::Success();
    // The file may grow while it is read.
    if (static_cast<std::int64_t>(bytes.size()) + got > kMaxWholeFileBytes) return tooLarge;
    bytes.append(buffer.data(), got);
  }
}

// Removes the leftovers of the temporary naming beside one path. A temporary file that a copy
// still writes is open without sharing, so neither its attributes nor its deletion go through.
void RemoveLeftoversBeside(const std::wstring& path) {
  const auto slash = LastSeparator(path);
  const std::wstring folder = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = path + std::wstring(kTempMark) + L"*";
  const HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // The pattern also matches short 8.3 names; only the real name counts, and only a plain
    // file, never a folder or a link.
    if (IsTemporaryOf(entry.cFileName, name) &&
        !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      const std::wstring leftover = folder + entry.cFileName;
      ::SetFileAttributesW(leftover.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(leftover.c_str());
    }
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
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

std::wstring FolderOf(const std::wstring& path) {
  const auto slash = LastSeparator(path);
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

// Asks the file system to put a folder's entries on the disk, so that a power failure cannot take
// the names just renamed or created in it. A folder opens only with backup semantics, and the
// flush needs write access to it. Where that is refused (a file system or a share that has no
// such flush, too few rights on the folder) there is nothing more to do: the move's
// MOVEFILE_WRITE_THROUGH and the file system's own journal are what durability there is, so
// this never fails the step.
void FlushFolder(const std::wstring& folder) {
  const Handle handle(::CreateFileW(folder.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle) ::FlushFileBuffers(handle.get());
}

// Why a name that is there is not a file this program may replace or delete: a device or a pipe
// that a link leads to. Empty when it is a file on a disk, or when nothing is there.
std::string NotADiskFile(const std::wstring& path) {
  const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return {};
  return CheckIsDiskFile(file.get()).reason;
}

// The one way this layer puts new bytes in place of a file: fill(handle, side) writes them to a
// fresh temporary file beside the target (false with the last error set, side telling which end
// failed); the file takes the given last write and attributes (none for 0), is flushed to the disk
// and moved over the target in one write-through step, which returns only when the new folder
// entry is on the disk. On any failure the temporary file goes and the target stays whole.
template <typename Fill>
FsResult ReplaceDurably(const std::wstring& target, const FILETIME* lastWrite, DWORD attributes,
                        Fill fill) {
  std::wstring temp;
  DWORD error = 0;
  Handle out = CreateTemporary(target, temp, error);
  if (!out) return FsResult::Failure(ErrorText(error));
  FsResult::Side side = FsResult::Side::Unknown;
  const auto fail = [&](DWORD why) {
    out.reset();
    if (attributes != 0) ::SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(temp.c_str());
    return FsResult::Failure(ErrorText(why)).On(side);
  };
  if (!fill(out.get(), side)) return fail(::GetLastError());
  side = FsResult::Side::Unknown;
  if (lastWrite != nullptr && !::SetFileTime(out.get(), nullptr, nullptr, lastWrite)) {
    return fail(::GetLastError());
  }
  if (!::FlushFileBuffers(out.get())) return fail(::GetLastError());
  if (!out.reset()) return fail(::GetLastError());
  if (attributes != 0 && !::SetFileAttributesW(temp.c_str(), attributes)) {
    return fail(::GetLastError());
  }
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(::GetLastError());
  }
  FlushFolder(FolderOf(target));
  return FsResult::Success();
}

// One of the user's folders as the shell names it; empty when it cannot tell.
std::string ShellFolder(int csidl) {
  // The shell fills the buffer only on success; it starts empty so a failure reads as none.
  wchar_t buffer[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  return Utf16ToUtf8(
      CutAtNul(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), MAX_PATH)));
}

// The lock is the whole first byte of the file, held through the handle; closing the handle, or
// the end of the process, lets it go.
class Win32Lock final : public HeldLock {
 public:
  explicit Win32Lock(Handle file) : file_(std::move(file)) {}
  ~Win32Lock() override {
    OVERLAPPED at{};
    ::UnlockFileEx(file_.get(), 0, 1, 0, &at);
  }

 private:
  Handle file_;
};

class Win32FileReader final : public FileReader {
 public:
  explicit Win32FileReader(Handle file) : file_(std::move(file)) {}
  FsResult Read(char* buffer, std::size_t size, std::size_t& got) override {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
    if (!::ReadFile(file_.get(), buffer, ask, &n, nullptr)) {
      return FsResult::Failure(ErrorText(::GetLastError()));
    }
    got = n;
    return FsResult::Success();
  }

 private:
  Handle file_;
};

class Win32Platform final : public Platform {
 public:
  std::string UserAppDataFolder() override { return ShellFolder(CSIDL_APPDATA); }

  bool ProcessRunning(std::string_view fileName) override {
    const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
      const std::u16string_view exe(reinterpret_cast<const char16_t*>(entry.szExeFile),
                                    std::size(entry.szExeFile));
      if (ExecutableFileName(Utf16ToUtf8(CutAtNul(exe))) == fileName) return true;
    }
    return false;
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
    const std::wstring wide = Wide(path);
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
      return FsResult::Failure(ErrorText(::GetLastError()));
    }
    FlushFolder(FolderOf(wide));
    return FsResult::Success();
  }

  FsResult CopyOver(const std::string& from, const std::string& to) override {
    using Side = FsResult::Side;
    RemoveStaleTemporaries(to);
    // A companion may hold its file open for writing while we read it.
    Handle in(::CreateFileW(Wide(from).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return FromError(::GetLastError()).On(Side::Reading);
    if (FsResult kind = CheckIsDiskFile(in.get()); !kind.ok()) return kind.On(Side::Reading);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) {
      return FsResult::Failure(ErrorText(::GetLastError())).On(Side::Reading);
    }

    // A link stays a link: its final target gets the bytes. A device or a pipe is never
    // replaced.
    const std::wstring target = FinalTarget(Wide(to), true);
    if (const std::string why = NotADiskFile(target); !why.empty()) {
      return FsResult::Failure(why).On(Side::Writing);
    }

    // Keep the original's time of last change, as a copy made by the shell does.
    // The source may be the target itself, copied to stand apart from its other names; an open
    // handle would keep it from being replaced, so it is closed once its bytes are copied.
    FsResult copied =
        ReplaceDurably(target, &info.ftLastWriteTime, 0, [&](HANDLE out, FsResult::Side& side) {
          const bool done = CopyBytes(in.get(), out, side);
          const DWORD why = ::GetLastError();
          in.reset();
          ::SetLastError(why);
          return done;
        });
    if (copied.failed() && copied.side == Side::Unknown) copied.On(Side::Writing);
    return copied;
  }

  FsResult RemoveFile(const std::string& path) override {
    RemoveStaleTemporaries(path);
    const std::wstring wide = Wide(path);
    // A link is deleted itself, never its target; a device or a pipe is left where it is.
    const DWORD own = ::GetFileAttributesW(wide.c_str());
    if (own != INVALID_FILE_ATTRIBUTES && !(own & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (const std::string why = NotADiskFile(wide); !why.empty()) return FsResult::Failure(why);
    }
    if (::DeleteFileW(wide.c_str())) return FsResult::Success();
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
    const int result = win32::ShellFileOperation(&operation);
    if (result == 0 && !operation.fAnyOperationsAborted) return FsResult::Success();
    return FsResult::Failure(ShellErrorText(result));
  }

  FsResult InspectFile(const std::string& path, FileFacts& facts) override {
    // Attribute access alone follows links and is never refused for sharing.
    const Handle file(::CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return FromError(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
      return FsResult::Failure(ErrorText(::GetLastError()));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return FsResult::Failure("Not a regular file but a folder");
    }
    facts.lastWriteMs = UnixMilliseconds(info.ftLastWriteTime);
    facts.lastWriteNs = UnixTicks(info.ftLastWriteTime) * 100;
    facts.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.fileNumber = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return FsResult::Success();
  }

  FsResult ReadWholeFile(const std::string& path, std::string& bytes) override {
    // A folder cannot be opened this way: it fails as a file that cannot be read.
    const Handle in(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return FromError(::GetLastError());
    if (FsResult kind = CheckIsDiskFile(in.get()); !kind.ok()) return kind;
    return ReadToEnd(in.get(), bytes);
  }

  FsResult ReadOwnFile(const std::string& path, std::string& bytes) override {
    const std::wstring wide = Wide(path);
    const Handle in(::CreateFileW(
        wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!in) return OwnFileOpenFailure(wide, ::GetLastError());
    if (FsResult own = CheckOwnFile(in.get()); !own.ok()) return own;
    return ReadToEnd(in.get(), bytes);
  }

  FsResult OpenForReading(const std::string& path, std::unique_ptr<FileReader>& reader) override {
    Handle in(::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return FromError(::GetLastError());
    if (FsResult kind = CheckIsDiskFile(in.get()); !kind.ok()) return kind;
    reader = std::make_unique<Win32FileReader>(std::move(in));
    return FsResult::Success();
  }

  FsResult MakeFolderChain(const std::string& path) override { return MakeFolders(Wide(path)); }

  FsResult ReplaceFileContents(const std::string& path, std::string_view bytes) override {
    const std::wstring target = FinalTarget(Wide(path), true);
    const DWORD oldAttributes = ::GetFileAttributesW(target.c_str());

    // The new file keeps what the user set on the old one (hidden, say). Windows refuses to move
    // anything over a read-only file (Wine does not); the settings store never asks for that.
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const bool keep = oldAttributes != INVALID_FILE_ATTRIBUTES &&
                      (oldAttributes & kKept & ~FILE_ATTRIBUTE_ARCHIVE) != 0;
    return ReplaceDurably(target, nullptr, keep ? oldAttributes & kKept : 0,
                          [&](HANDLE out, FsResult::Side&) { return WriteAll(out, bytes); });
  }

  FsResult ReplaceOwnFile(const std::string& path, std::string_view bytes) override {
    const std::wstring target = Wide(path);
    const DWORD oldAttributes = ::GetFileAttributesW(target.c_str());
    if (oldAttributes == INVALID_FILE_ATTRIBUTES) {
      if (const DWORD error = ::GetLastError(); error != ERROR_FILE_NOT_FOUND) {
        return FsResult::Failure(ErrorText(error));
      }
    } else {
      // The move would replace a link itself, not its target; it is refused all the same, so
      // that whatever put it there learns of it instead of losing it without a word.
      if (oldAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FsResult::Failure(kOwnFileLinkText);
      if (oldAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return FsResult::Failure("Not a regular file but a folder");
      }
      if (const std::string why = NotADiskFile(target); !why.empty()) {
        return FsResult::Failure(why);
      }
    }
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const bool keep = oldAttributes != INVALID_FILE_ATTRIBUTES &&
                      (oldAttributes & kKept & ~FILE_ATTRIBUTE_ARCHIVE) != 0;
    return ReplaceDurably(target, nullptr, keep ? oldAttributes & kKept : 0,
                          [&](HANDLE out, FsResult::Side&) { return WriteAll(out, bytes); });
  }

  FsResult CreateFileWithContents(const std::string& path, std::string_view bytes) override {
    const std::wstring name = Wide(path);
    Handle out(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) {
      const DWORD error = ::GetLastError();
      FsResult failed = FsResult::Failure(ErrorText(error));
      failed.exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
      return failed;
    }
    if (!WriteAll(out.get(), bytes) || !out.reset()) {
      const DWORD error = ::GetLastError();
      out.reset();
      ::DeleteFileW(name.c_str());
      return FsResult::Failure(ErrorText(error));
    }
    return FsResult::Success();
  }

  void RemoveStaleTemporaries(const std::string& path) override {
    // A copy writes beside the path itself, the settings file beside the final target of a link.
    const std::wstring wide = Wide(path);
    RemoveLeftoversBeside(wide);
    const std::wstring target = FinalTarget(wide, false);
    if (target != wide) RemoveLeftoversBeside(target);
  }

  std::string UserLocalDataFolder() override { return ShellFolder(CSIDL_LOCAL_APPDATA); }

  FsResult KeepFile(const std::string& from, const std::string& to) override {
    const DWORD attributes = TargetAttributes(from);
    if (attributes == INVALID_FILE_ATTRIBUTES) return FromError(::GetLastError());
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FsResult::Failure(ErrorText(ERROR_DIRECTORY));
    // Sharing is safe only while the file has no name but `from`, which the caller replaces or
    // deletes. Behind a symbolic link, or with another hard link, the file stays in use under a
    // name nobody replaces, and a write there in place would reach the kept file.
    const std::wstring source = Wide(from);
    const DWORD own = ::GetFileAttributesW(source.c_str());
    if ((own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT)) ||
        LinkCount(source) > 1) {
      if (::GetFileAttributesW(Wide(to).c_str()) != INVALID_FILE_ATTRIBUTES) {
        return FsResult::Failure(ErrorText(ERROR_FILE_EXISTS));
      }
      return CopyOver(from, to);
    }
    if (::CreateHardLinkW(Wide(to).c_str(), source.c_str(), nullptr)) return FsResult::Success();
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ||
        error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) {
      return FsResult::Failure(ErrorText(error));
    }
    // Another volume (ERROR_NOT_SAME_DEVICE), or one without links (FAT, some network shares):
    // the bytes are copied instead.
    return CopyOver(from, to);
  }

  FsResult MoveFolder(const std::string& from, const std::string& to) override {
    const std::wstring source = Wide(from), target = Wide(to);
    const DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return FsResult::Missing(ErrorText(::GetLastError()));
    }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
    if (!::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = ::GetLastError();
      FsResult failed = FsResult::Failure(ErrorText(error));
      failed.otherVolume = error == ERROR_NOT_SAME_DEVICE;
      return failed;
    }
    FlushFolder(FolderOf(target));
    FlushFolder(FolderOf(source));
    return FsResult::Success();
  }

  FsResult MoveFile(const std::string& from, const std::string& to, bool replace) override {
    const std::wstring source = Wide(from), target = Wide(to);
    const auto notMoved = [](DWORD error) {
      FsResult failed = FsResult::Failure(ErrorText(error));
      failed.otherVolume = true;
      return failed;
    };
    {
      // The name itself, not what a link leads to.
      const Handle file(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
      if (!file) return FromError(::GetLastError());
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(file.get(), &info)) {
        return FsResult::Failure(ErrorText(::GetLastError()));
      }
      if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
          info.nNumberOfLinks > 1) {
        return notMoved(ERROR_NOT_SUPPORTED);
      }
    }
    const DWORD there = ::GetFileAttributesW(target.c_str());
    if (there != INVALID_FILE_ATTRIBUTES) {
      if (!replace) return FsResult::Failure(ErrorText(ERROR_ALREADY_EXISTS));
      if (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return notMoved(ERROR_ALREADY_EXISTS);
      }
    }
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of copying.
    if (!::MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0))) {
      const DWORD error = ::GetLastError();
      return error == ERROR_NOT_SAME_DEVICE ? notMoved(error) : FsResult::Failure(ErrorText(error));
    }
    FlushFolder(FolderOf(target));
    FlushFolder(FolderOf(source));
    return FsResult::Success();
  }

  FsResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    entries.clear();
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern = Wide(path) + L"\\*";
    const HANDLE find = ::FindFirstFileW(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return FromError(::GetLastError());
    do {
      const std::wstring_view name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      entries.push_back({Narrow(name), (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find, &entry));
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    if (error != ERROR_NO_MORE_FILES) return FsResult::Failure(ErrorText(error));
    return FsResult::Success();
  }

  FsResult LockFile(const std::string& path, int waitMs, std::unique_ptr<HeldLock>& held) override {
    held.reset();
    const std::wstring wide = Wide(path);
    if (const auto slash = LastSeparator(wide); slash != std::wstring::npos) {
      MakeFolders(wide.substr(0, slash));
    }
    // Every copy opens the file at once; only the byte range lock keeps them apart.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
    if (!file) return FsResult::Failure(OwnFileOpenFailure(wide, ::GetLastError()).reason);
    if (FsResult own = CheckOwnFile(file.get()); !own.ok()) return own;
    // LockFileEx waits without a timeout or not at all; the holders keep it for milliseconds, so
    // short naps do.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    auto nap = std::chrono::milliseconds(1);
    for (;;) {
      OVERLAPPED at{};
      if (::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
        break;
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
        return FsResult::Failure(ErrorText(error));
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        FsResult busy = FsResult::Failure("Another copy of the program kept it locked.");
        busy.busy = true;
        return busy;
      }
      std::this_thread::sleep_for(nap);
      nap = std::min(nap * 2, std::chrono::milliseconds(20));
    }
    held = std::make_unique<Win32Lock>(std::move(file));
    return FsResult::Success();
  }

 private:
  FsResult MakeFolders(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FsResult::Success();
      return FsResult::Failure(ErrorText(ERROR_DIRECTORY));
    }
    const auto slash = LastSeparator(path);
    // Stop at a drive ("C:") or a share root; the system tells whether those exist.
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':' &&
        path[slash - 1] != L'\\') {
      const FsResult parent = MakeFolders(path.substr(0, slash));
      if (!parent.ok()) return parent;
    }
    if (::CreateDirectoryW(path.c_str(), nullptr)) return FsResult::Success();
    const DWORD error = ::GetLastError();
    // Made meanwhile by somebody else: just as good.
    if (error == ERROR_ALREADY_EXISTS && FolderExists(Narrow(path))) return FsResult::Success();
    return FsResult::Failure(ErrorText(error));
  }
};

}  // namespace

Platform& NativePlatform() {
  static Win32Platform platform;
  return platform;
}

}  // namespace tdv
