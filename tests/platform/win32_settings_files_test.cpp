#include <gtest/gtest.h>

#include <algorithm>

#include "native.h"
#include "test_support.h"
#include "win32_test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(Utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

DWORD AttributesOf(const fs::path& p) {
  return ::GetFileAttributesW(p.c_str());
}

TEST(InspectFile, TimeToTheMillisecondAndTheReadOnlyAttribute) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path file = prefix.root() / "a.ini";
  FileFacts facts;
  EXPECT_EQ(p.InspectFile(file.string(), facts).kind, FsResult::Kind::NotFound);
  EXPECT_EQ(p.InspectFile((prefix.root() / "none" / "a.ini").string(), facts).kind,
            FsResult::Kind::NotFound);
  EXPECT_EQ(p.InspectFile(prefix.root().string(), facts).kind, FsResult::Kind::Failed);

  WriteFile(file, "x");
  // 2023-11-14 22:13:20.123 UTC and 4567 ticks of 100 ns more, in the steps since 1601.
  const std::uint64_t ticks = (1700000000123ull + 11644473600000ull) * 10000 + 4567;
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  {
    const HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &time));
    ::CloseHandle(h);
  }
  ASSERT_TRUE(p.InspectFile(file.string(), facts).ok());
  EXPECT_EQ(facts.lastWriteMs, 1700000000123);
  EXPECT_FALSE(facts.readOnly);

  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(p.InspectFile(file.string(), facts).ok());
  EXPECT_TRUE(facts.readOnly);
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ReadWholeFile, BytesOrWhyNot) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  std::string bytes;
  const std::string all(200000, '\xFE');
  const fs::path file = prefix.root() / "a.ini";
  WriteFile(file, all);
  // Another program has it open for writing.
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_TRUE(p.ReadWholeFile(file.string(), bytes).ok());
  ::CloseHandle(held);
  EXPECT_EQ(bytes, all);
  EXPECT_EQ(p.ReadWholeFile((prefix.root() / "b.ini").string(), bytes).kind,
            FsResult::Kind::NotFound);
  EXPECT_EQ(p.ReadWholeFile(prefix.root().string(), bytes).kind, FsResult::Kind::Failed);

  // No settings file of this program is that large; a device is no file at all.
  fs::resize_file(file, kMaxWholeFileBytes + 1);
  const FsResult large = p.ReadWholeFile(file.string(), bytes);
  EXPECT_TRUE(large.failed());
  EXPECT_NE(large.reason.find("larger than 64 MiB"), std::string::npos) << large.reason;
  EXPECT_TRUE(p.ReadWholeFile("NUL", bytes).failed());
}

TEST(MakeFolderChain, CreatesEveryMissingFolder) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path deep = prefix.root() / "a" / U8("\xC3\xA9t\xC3\xA9") / "c";
  EXPECT_TRUE(p.MakeFolderChain(Utf8(deep)).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(p.MakeFolderChain(Utf8(deep)).ok());
  // Forward slashes separate folders on Windows as well.
  EXPECT_TRUE(p.MakeFolderChain(prefix.root().string() + "/x/y").ok());
  EXPECT_TRUE(fs::is_directory(prefix.root() / "x" / "y"));
  WriteFile(prefix.root() / "file", "x");
  EXPECT_TRUE(p.MakeFolderChain((prefix.root() / "file" / "sub").string()).failed());
  EXPECT_TRUE(p.MakeFolderChain((prefix.root() / "file").string()).failed());
}

TEST(ReplaceFileContents, NewBytesInOneStepKeepingTheAttributes) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path folder = prefix.root() / "live";
  const fs::path file = folder / "Dornvale.ini";
  WriteFile(file, "old");
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN);

  ASSERT_TRUE(p.ReplaceFileContents(file.string(), "new").ok());
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_TRUE(AttributesOf(file) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dornvale.ini"});

  ASSERT_TRUE(p.ReplaceFileContents((folder / "fresh.ini").string(), "").ok());
  EXPECT_EQ(ReadFile(folder / "fresh.ini"), "");
  EXPECT_FALSE(AttributesOf(folder / "fresh.ini") & FILE_ATTRIBUTE_HIDDEN);

  EXPECT_TRUE(p.ReplaceFileContents((prefix.root() / "gone" / "x.ini").string(), "x").failed());
}

// The settings file as a symbolic link to a file elsewhere (as a dotfile manager sets it up): the
// link stays a link, and its target takes the new bytes, replaced beside it.
TEST(ReplaceFileContents, ALinkStaysALinkAndItsTargetTakesTheBytes) {
  TempPrefix prefix;
  const fs::path folder = prefix.root() / "live";
  const fs::path elsewhere = prefix.root() / "dotfiles";
  const fs::path file = folder / "Dornvale.ini", target = elsewhere / "Dornvale.ini";
  WriteFile(target, "old");
  fs::create_directories(folder);
  std::error_code made;
  fs::create_symlink(target, file, made);
  if (made) GTEST_SKIP() << "no symbolic link can be made here: " << made.message();

  ASSERT_TRUE(NativePlatform().ReplaceFileContents(Utf8(file), "new bytes").ok());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
  EXPECT_EQ(fs::read_symlink(file), target);
  EXPECT_EQ(ReadFile(target), "new bytes");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dornvale.ini"});
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{"Dornvale.ini"});
}

// A file that a program holds open without leave to replace it: the old bytes stay whole, the
// failure carries the system's reason and no temporary file is left.
TEST(ReplaceFileContents, TargetHeldOpenKeepsItsBytes) {
  TempPrefix prefix;
  const fs::path folder = prefix.root() / "live";
  const fs::path file = folder / "Dornvale.ini";
  WriteFile(file, "old contents");
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const FsResult r = NativePlatform().ReplaceFileContents(file.string(), std::string(1 << 20, 'n'));
  ::CloseHandle(held);
  EXPECT_TRUE(r.failed());
  EXPECT_FALSE(r.reason.empty());
  EXPECT_EQ(ReadFile(file), "old contents");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dornvale.ini"});
}

TEST(RemoveStaleTemporaries, OnlyTheFilesOwnLeftovers) {
  TempPrefix prefix;
  const fs::path folder = prefix.root() / "live";
  for (const char* name : {"Dornvale.ini.tdv-Ab3xY9", "dornvale.INI.tdv-zzzzzz", "Dornvale.ini",
                           "Dornvale.ini.tdv-short", "Dornvale.ini.tdv-Ab3xY9.bak",
                           "Kaleth.ini.tdv-Ab3xY9", "Dornvale.ini.tdv-Ab3x_9"}) {
    WriteFile(folder / name, "x");
  }
  // A leftover of a read-only file is read-only too.
  ::SetFileAttributesW((folder / "Dornvale.ini.tdv-Ab3xY9").c_str(), FILE_ATTRIBUTE_READONLY);

  NativePlatform().RemoveStaleTemporaries((folder / "Dornvale.ini").string());
  EXPECT_EQ(Names(folder),
            (std::vector<std::string>{"Dornvale.ini", "Dornvale.ini.tdv-Ab3xY9.bak",
                                      "Dornvale.ini.tdv-Ab3x_9", "Dornvale.ini.tdv-short",
                                      "Kaleth.ini.tdv-Ab3xY9"}));
  NativePlatform().RemoveStaleTemporaries((prefix.root() / "missing" / "x.ini").string());

  // One that a running copy still writes (open without sharing, as every writer holds its
  // temporary file) stays until the writer lets go; a folder of that naming stays for good.
  WriteFile(folder / "Dornvale.ini.tdv-Wr1tng", "x");
  fs::create_directories(folder / "Dornvale.ini.tdv-Folder");
  const HANDLE writing = ::CreateFileW((folder / "Dornvale.ini.tdv-Wr1tng").c_str(), GENERIC_WRITE,
                                       0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  NativePlatform().RemoveStaleTemporaries((folder / "Dornvale.ini").string());
  EXPECT_TRUE(fs::exists(folder / "Dornvale.ini.tdv-Wr1tng"));
  ::CloseHandle(writing);
  NativePlatform().RemoveStaleTemporaries((folder / "Dornvale.ini").string());
  EXPECT_FALSE(fs::exists(folder / "Dornvale.ini.tdv-Wr1tng"));
  EXPECT_TRUE(fs::is_directory(folder / "Dornvale.ini.tdv-Folder"));
}

}  // namespace
}  // namespace tdv
