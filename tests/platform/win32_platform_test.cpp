#include <gtest/gtest.h>

#include <memory>

#include "native.h"
#include "test_support.h"
#include "win32_support.h"
#include "win32_test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::chrono_literals;

TEST(UserAppDataFolder, IsTheRoamingFolderOfTheWinePrefix) {
  const std::string folder = GetUserAppDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_TRUE(NativePlatform().FolderExists(folder));

  // Wine shows the whole Unix file system as drive Z:, so the prefix's roaming folder can also be
  // reached from outside drive C:. A file made in one place must turn up in the other.
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) GTEST_SKIP() << "not running under Wine";
  wchar_t user[256];
  DWORD size = 256;
  ASSERT_TRUE(::GetUserNameW(user, &size));
  std::string unixView = std::string("Z:") + prefix + "/drive_c/users/";
  std::replace(unixView.begin(), unixView.end(), '/', '\\');
  const fs::path roaming = fs::path(unixView) / user / "AppData" / "Roaming";

  TempPrefix scratch;
  WriteFile(U8(folder) / "probe.txt", "seen");
  EXPECT_EQ(ReadFile(roaming / "probe.txt"), "seen");
}

TEST(UserLocalDataFolder, IsTheLocalFolderBesideTheRoamingOne) {
  const std::string local = NativePlatform().UserLocalDataFolder();
  const std::string roaming = GetUserAppDataFolder();
  ASSERT_FALSE(local.empty());
  EXPECT_TRUE(NativePlatform().FolderExists(local));
  EXPECT_EQ(U8(local).parent_path(), U8(roaming).parent_path());
  EXPECT_EQ(U8(local).filename(), "Local");
}

// The kept file is the old file itself, with no byte copied, and a later replacement of the
// source leaves it as it was.
TEST(KeepFile, LinksTheFileItKeeps) {
  TempPrefix prefix;
  Platform& platform = NativePlatform();
  const fs::path source = prefix.LiveFolder() / "live.ini";
  const fs::path kept = prefix.LiveFolder() / "kept.ini";
  WriteFile(source, "old bytes");
  ASSERT_TRUE(platform.KeepFile(Utf8(source), Utf8(kept)).ok());
  // One file under two names: the same file index (Wine reports no link count).
  const auto fileIndex = [](const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  };
  EXPECT_EQ(fileIndex(source), fileIndex(kept));
  EXPECT_FALSE(platform.KeepFile(Utf8(source), Utf8(kept)).ok());
  EXPECT_EQ(platform.KeepFile(Utf8(source) + "x", Utf8(kept) + "x").kind, FsResult::Kind::NotFound);
  WriteFile(prefix.LiveFolder() / "new", "new bytes");
  ASSERT_TRUE(platform.CopyOver(Utf8(prefix.LiveFolder() / "new"), Utf8(source)).ok());
  EXPECT_EQ(ReadFile(kept), "old bytes");
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(platform.ListFolder(Utf8(prefix.LiveFolder()), entries).ok());
  EXPECT_EQ(entries.size(), 3u);
}

DWORD SystemLinkCount(const fs::path& path) {
  const HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  return known ? info.nNumberOfLinks : 0;
}

// Where the live name is not the only way to the file (a symbolic link to it, another hard link),
// replacing the live name leaves the file in use elsewhere; a kept file that shared it would
// change with every write there in place. Such a file is copied.
TEST(KeepFile, CopiesAFileThatIsReachedByAnotherNameToo) {
  TempPrefix prefix;
  Platform& platform = NativePlatform();
  const fs::path real = prefix.LiveFolder() / "elsewhere" / "real.ini";
  const fs::path live = prefix.LiveFolder() / "live.ini";
  const fs::path kept = prefix.LiveFolder() / "kept.ini";
  int tried = 0;
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second hard link");
    std::error_code ignored;
    fs::remove(live, ignored);
    fs::remove(kept, ignored);
    WriteFile(real, "old bytes");
    std::error_code made;
    if (symbolic) {
      fs::create_symlink(real, live, made);
    } else {
      fs::create_hard_link(real, live, made);
    }
    // Only the system's own count tells a second hard link: the file library's
    // hard_link_count says 1 for every file here.
    if (made || (!symbolic && SystemLinkCount(real) < 2)) continue;
    ++tried;
    ASSERT_TRUE(platform.KeepFile(Utf8(live), Utf8(kept)).ok());
    WriteFile(prefix.LiveFolder() / "new", "new bytes");
    ASSERT_TRUE(platform.CopyOver(Utf8(prefix.LiveFolder() / "new"), Utf8(live)).ok());
    {
      std::fstream inPlace(real, std::ios::in | std::ios::out | std::ios::binary);
      inPlace << "NEW";
    }
    EXPECT_EQ(ReadFile(kept), "old bytes");
  }
  if (tried == 0) GTEST_SKIP() << "neither kind of link can be made here";
}

TEST(IsProcessRunning, StartedCompanionIsFoundOnlyUnderItsExactName) {
  TempPrefix prefix;
  struct Case {
    std::string fileName;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Kaleth.exe", true},   {"kaleth.exe", false},     {"KALETH.EXE", false},
      {"XKaleth.exe", false}, {"Kaleth.exe.exe", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    // Each copy in a folder of its own: the file system would take the names for one file.
    const fs::path folder = prefix.root() / ("run" + std::to_string(n++));
    fs::create_directories(folder);
    fs::copy_file(ChildProgram(), folder / c.fileName);
    ASSERT_FALSE(IsProcessRunning("Kaleth.exe"));
    ChildProcess child(folder / c.fileName, L"wait 60");
    // The system reports the process under the letter case of its file.
    ASSERT_TRUE(Eventually([&] { return IsProcessRunning(c.fileName); }));
    EXPECT_EQ(IsProcessRunning("Kaleth.exe"), c.found);
  }
  EXPECT_FALSE(IsProcessRunning("Kaleth.exe"));
}

TEST(IsProcessRunning, TwoCompanionsCountAsOne) {
  TempPrefix prefix;
  fs::create_directories(prefix.root() / "a");
  fs::create_directories(prefix.root() / "b");
  fs::copy_file(ChildProgram(), prefix.root() / "a" / "Quilby.exe");
  fs::copy_file(ChildProgram(), prefix.root() / "b" / "Quilby.exe");
  auto first = std::make_unique<ChildProcess>(prefix.root() / "a" / "Quilby.exe", L"wait 60");
  ChildProcess second(prefix.root() / "b" / "Quilby.exe", L"wait 60");
  EXPECT_TRUE(Eventually([] { return IsProcessRunning("Quilby.exe"); }));
  // Either copy alone is enough, whichever the system lists first.
  first.reset();
  EXPECT_TRUE(IsProcessRunning("Quilby.exe"));
}

TEST(DeleteFolderTree, RemovesTheWholeTreeWithoutAQuestion) {
  TempPrefix prefix;
  const fs::path tree = prefix.root() / U8("Caf\xC3\xA9 \xF0\x9F\x98\x80");
  WriteFile(tree / "Kaleth.ini", "a");
  WriteFile(tree / "sub" / "deeper" / "b.cfg", "b");
  fs::create_directories(tree / "empty");
  // A read-only file would make the shell ask, unless told not to.
  WriteFile(tree / "locked.ini", "c");
  ::SetFileAttributesW((tree / "locked.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  WriteFile(prefix.root() / U8("Caf\xC3\xA9 2") / "keep.ini", "keep");

  // A question or an error box would block here until the test times out.
  EXPECT_TRUE(DeleteFolderTree(Utf8(tree)));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ReadFile(prefix.root() / U8("Caf\xC3\xA9 2") / "keep.ini"), "keep");

  EXPECT_FALSE(DeleteFolderTree((prefix.root() / "missing").string()));
}

// What the shell is asked to remove a tree with, recorded before the shell does the work.
struct ShellCall {
  UINT function;
  FILEOP_FLAGS flags;
};
std::vector<ShellCall> shellCalls;
int(WINAPI* realShellFileOperation)(SHFILEOPSTRUCTW*) = nullptr;
int WINAPI RecordShellFileOperation(SHFILEOPSTRUCTW* operation) {
  shellCalls.push_back({operation->wFunc, operation->fFlags});
  return realShellFileOperation(operation);
}

// A tree that the program removes is gone, never in the recycle bin, where it would still take
// the disk and could come back as a profile nobody lists.
TEST(DeleteFolderTree, NeverGoesToTheRecycleBin) {
  TempPrefix prefix;
  shellCalls.clear();
  struct Recorder {
    Recorder() {
      realShellFileOperation = win32::ShellFileOperation;
      win32::ShellFileOperation = RecordShellFileOperation;
    }
    ~Recorder() { win32::ShellFileOperation = realShellFileOperation; }
  } recorder;
  const fs::path tree = prefix.root() / "Work";
  WriteFile(tree / "sub" / "Kaleth.ini", "a");
  EXPECT_TRUE(NativePlatform().RemoveTree(Utf8(tree)).ok());
  EXPECT_FALSE(fs::exists(tree));
  ASSERT_EQ(shellCalls.size(), 1u);
  EXPECT_EQ(shellCalls[0].function, static_cast<UINT>(FO_DELETE));
  EXPECT_EQ(shellCalls[0].flags & FOF_ALLOWUNDO, 0);
  // Neither a question nor a progress window, which would wait for a user who is not there.
  EXPECT_EQ(shellCalls[0].flags & (FOF_NOCONFIRMATION | FOF_SILENT),
            FOF_NOCONFIRMATION | FOF_SILENT);
}

TEST(DeleteFolderTree, RefusesWildcards) {
  TempPrefix prefix;
  WriteFile(prefix.root() / "Work" / "a.ini", "a");
  for (const char* pattern : {"W*", "Wor?", "*"}) {
    SCOPED_TRACE(pattern);
    const FsResult r = NativePlatform().RemoveTree((prefix.root() / pattern).string());
    EXPECT_TRUE(r.failed());
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(ReadFile(prefix.root() / "Work" / "a.ini"), "a");
  }
}

// Files that hold no leftovers of a copy, so a test can see that none stayed behind.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileOperations, CopyOverReplacesAndReportsWhatWentWrong) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path dir = prefix.root() / "files";
  const fs::path a = dir / "a.ini", b = dir / "b.ini";
  WriteFile(a, "new");
  WriteFile(b, "old");
  // An old time of last change, which the copy keeps as the shell's copy does.
  const auto stamp = fs::last_write_time(a) - 24h;
  fs::last_write_time(a, stamp);

  EXPECT_TRUE(p.CopyOver(a.string(), b.string()).ok());
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_EQ(fs::last_write_time(b), stamp);

  const FsResult missing = p.CopyOver((dir / "none.ini").string(), b.string());
  EXPECT_EQ(missing.kind, FsResult::Kind::NotFound);
  EXPECT_FALSE(missing.reason.empty());
  EXPECT_EQ(missing.reason.find("System error"), std::string::npos) << missing.reason;
  EXPECT_EQ(missing.side, FsResult::Side::Reading);
  EXPECT_EQ(p.CopyOver((dir / "no" / "a.ini").string(), b.string()).kind, FsResult::Kind::NotFound);
  const FsResult noFolder = p.CopyOver(a.string(), (dir / "no" / "b.ini").string());
  EXPECT_EQ(noFolder.kind, FsResult::Kind::Failed);
  EXPECT_EQ(noFolder.side, FsResult::Side::Writing);
  const FsResult folder = p.CopyOver(dir.string(), (dir / "c.ini").string());
  EXPECT_EQ(folder.kind, FsResult::Kind::Failed);
  EXPECT_EQ(folder.side, FsResult::Side::Reading);
  // A device name leads nowhere on the disk: refused at once instead of read for ever.
  const FsResult device = p.CopyOver("NUL", (dir / "c.ini").string());
  EXPECT_EQ(device.kind, FsResult::Kind::Failed);
  EXPECT_EQ(device.side, FsResult::Side::Reading);
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.ini", "b.ini"}));
}

// At the destination a link is written through and stays a link; a device is never replaced or
// deleted, and the failure says so on the writing side.
TEST(FileOperations, CopyWritesThroughALinkAndNeverOverADevice) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path dir = prefix.root() / "files";
  const fs::path source = dir / "new.ini", real = dir / "elsewhere" / "real.ini";
  const fs::path link = dir / "Kaleth.ini";
  WriteFile(source, "new");
  WriteFile(real, "old");
  std::error_code made;
  fs::create_symlink(real, link, made);
  if (!made) {
    ASSERT_TRUE(p.CopyOver(Utf8(source), Utf8(link)).ok());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadFile(real), "new");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"Kaleth.ini", "elsewhere", "new.ini"}));
    ASSERT_TRUE(p.RemoveFile(Utf8(link)).ok());
    EXPECT_EQ(ReadFile(real), "new");
  } else {
    std::printf("no symbolic links here (%s): only the device\n", made.message().c_str());
  }
  for (const std::string& device : {std::string("NUL"), Utf8(dir / "NUL")}) {
    SCOPED_TRACE(device);
    const FsResult copied = p.CopyOver(Utf8(source), device);
    EXPECT_TRUE(copied.failed());
    EXPECT_EQ(copied.side, FsResult::Side::Writing);
    EXPECT_NE(copied.reason.find("character device"), std::string::npos) << copied.reason;
    const FsResult removed = p.RemoveFile(device);
    EXPECT_TRUE(removed.failed());
    EXPECT_NE(removed.reason.find("character device"), std::string::npos) << removed.reason;
  }
  EXPECT_EQ(ReadFile(source), "new");
}

TEST(FileOperations, CopyReadsAFileTheCompanionHoldsOpen) {
  TempPrefix prefix;
  const fs::path live = prefix.root() / "Kaleth.ini", copy = prefix.root() / "copy.ini";
  WriteFile(live, "live");
  const HANDLE held =
      ::CreateFileW(live.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(NativePlatform().CopyOver(live.string(), copy.string()).ok());
  ::CloseHandle(held);
  EXPECT_EQ(ReadFile(copy), "live");
}

TEST(FileOperations, TargetThatCannotBeReplacedStaysWhole) {
  TempPrefix prefix;
  const fs::path dir = prefix.root() / "files";
  const fs::path from = dir / "from.ini", to = dir / "to.ini";
  WriteFile(from, "new");
  WriteFile(to, "old contents");
  // Held open without leave to delete or rename it, as a program that has it open may do.
  const HANDLE held = ::CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const FsResult r = NativePlatform().CopyOver(from.string(), to.string());
  ::CloseHandle(held);
  EXPECT_TRUE(r.failed());
  EXPECT_EQ(r.side, FsResult::Side::Writing);
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(ReadFile(to), "old contents");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"from.ini", "to.ini"}));
}

TEST(FileOperations, FoldersFilesAndDeletion) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path x = prefix.root() / "x";
  EXPECT_EQ(p.MakeFolder((x / "y").string()).kind, FsResult::Kind::Failed);
  EXPECT_TRUE(p.MakeFolder(x.string()).ok());
  EXPECT_TRUE(p.MakeFolder(Utf8(x / U8("y \xC3\xA9"))).ok());
  EXPECT_TRUE(fs::is_directory(x / U8("y \xC3\xA9")));
  EXPECT_TRUE(p.FolderExists(x.string()));
  EXPECT_FALSE(p.FileExists(x.string()));
  EXPECT_EQ(p.MakeFolder(x.string()).kind, FsResult::Kind::Failed);

  WriteFile(x / "f.ini", "f");
  EXPECT_TRUE(p.FileExists((x / "f.ini").string()));
  EXPECT_FALSE(p.FolderExists((x / "f.ini").string()));
  EXPECT_FALSE(p.FileExists((x / "none.ini").string()));
  EXPECT_EQ(p.RemoveFile(x.string()).kind, FsResult::Kind::Failed);
  EXPECT_TRUE(p.RemoveFile((x / "f.ini").string()).ok());
  EXPECT_EQ(p.RemoveFile((x / "f.ini").string()).kind, FsResult::Kind::NotFound);
  EXPECT_EQ(p.RemoveFile((x / "no" / "f.ini").string()).kind, FsResult::Kind::NotFound);
}

}  // namespace
}  // namespace tdv
