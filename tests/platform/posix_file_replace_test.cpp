#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "native.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(InspectFile, TimeToTheMillisecondAndReadOnlyFromTheMode) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path file = prefix.root() / "a.ini";
  FileFacts facts;
  EXPECT_EQ(p.InspectFile(file.string(), facts).kind, FsResult::Kind::NotFound);
  EXPECT_EQ(p.InspectFile((prefix.root() / "none" / "a.ini").string(), facts).kind,
            FsResult::Kind::NotFound);
  EXPECT_EQ(p.InspectFile(prefix.root().string(), facts).kind, FsResult::Kind::Failed);

  WriteFile(file, "x");
  const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(p.InspectFile(file.string(), facts).ok());
  EXPECT_EQ(facts.lastWriteMs, 1700000000123);
  EXPECT_FALSE(facts.readOnly);

  // Root may write to it all the same; the mode is what counts.
  ::chmod(file.c_str(), 0444);
  ASSERT_TRUE(p.InspectFile(file.string(), facts).ok());
  EXPECT_TRUE(facts.readOnly);
  ::chmod(file.c_str(), 0577);
  ASSERT_TRUE(p.InspectFile(file.string(), facts).ok());
  EXPECT_TRUE(facts.readOnly);
}

TEST(ReadWholeFile, BytesOrWhyNot) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  std::string bytes;
  const std::string all(200000, '\xFE');
  WriteFile(prefix.root() / "a.ini", all);
  ASSERT_TRUE(p.ReadWholeFile((prefix.root() / "a.ini").string(), bytes).ok());
  EXPECT_EQ(bytes, all);
  EXPECT_EQ(p.ReadWholeFile((prefix.root() / "b.ini").string(), bytes).kind,
            FsResult::Kind::NotFound);
  EXPECT_EQ(p.ReadWholeFile(prefix.root().string(), bytes).kind, FsResult::Kind::Failed);
}

TEST(MakeFolderChain, CreatesEveryMissingFolder) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path deep = prefix.root() / "a" / "b" / "c";
  EXPECT_TRUE(p.MakeFolderChain(deep.string()).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(p.MakeFolderChain(deep.string()).ok());
  WriteFile(prefix.root() / "file", "x");
  EXPECT_TRUE(p.MakeFolderChain((prefix.root() / "file" / "sub").string()).failed());
}

TEST(ReplaceFileContents, KeepsModeAndLinksAndLeavesNoTemporary) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path folder = prefix.root() / "live", elsewhere = prefix.root() / "real";
  fs::create_directories(folder);
  WriteFile(elsewhere / "Dornvale.ini", "old");
  ::chmod((elsewhere / "Dornvale.ini").c_str(), 0640);
  fs::create_symlink("../real/Dornvale.ini", folder / "Dornvale.ini");

  ASSERT_TRUE(p.ReplaceFileContents((folder / "Dornvale.ini").string(), "new").ok());
  EXPECT_TRUE(fs::is_symlink(folder / "Dornvale.ini"));
  EXPECT_EQ(ReadFile(elsewhere / "Dornvale.ini"), "new");
  EXPECT_EQ(ModeOf(elsewhere / "Dornvale.ini"), 0640u);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dornvale.ini"});
  EXPECT_EQ(Names(elsewhere), std::vector<std::string>{"Dornvale.ini"});

  // A new file gets the mode any new file of the user gets.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(p.ReplaceFileContents((folder / "fresh.ini").string(), "").ok());
  ::umask(mask);
  EXPECT_EQ(ModeOf(folder / "fresh.ini"), 0644u);
  EXPECT_EQ(ReadFile(folder / "fresh.ini"), "");

  // A link whose target does not exist yet: the target is created, the link stays.
  fs::create_symlink(elsewhere / "later.ini", folder / "later.ini");
  ASSERT_TRUE(p.ReplaceFileContents((folder / "later.ini").string(), "made").ok());
  EXPECT_TRUE(fs::is_symlink(folder / "later.ini"));
  EXPECT_EQ(ReadFile(elsewhere / "later.ini"), "made");

  EXPECT_TRUE(p.ReplaceFileContents((prefix.root() / "gone" / "x.ini").string(), "x").failed());
}

TEST(CreateFileWithContents, MakesANewFileAndLeavesAnythingAtTheNameAlone) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path folder = prefix.root();
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(p.CreateFileWithContents((folder / "new.ini").string(), "\xFF\xFE").ok());
  ::umask(mask);
  EXPECT_EQ(ReadFile(folder / "new.ini"), "\xFF\xFE");
  EXPECT_EQ(ModeOf(folder / "new.ini"), 0644u);

  WriteFile(folder / "old.ini", "old");
  fs::create_symlink(folder / "later.ini", folder / "link.ini");
  for (const char* name : {"new.ini", "old.ini", "link.ini"}) {
    const FsResult r = p.CreateFileWithContents((folder / name).string(), "x");
    EXPECT_TRUE(r.failed() && r.exists && !r.reason.empty()) << name;
  }
  EXPECT_EQ(ReadFile(folder / "new.ini"), "\xFF\xFE");
  EXPECT_EQ(ReadFile(folder / "old.ini"), "old");
  EXPECT_FALSE(fs::exists(folder / "later.ini"));

  const FsResult gone = p.CreateFileWithContents((folder / "gone" / "x.ini").string(), "x");
  EXPECT_TRUE(gone.failed() && !gone.exists);
}

// A full disk, made with the file size limit because root ignores permissions: the old bytes
// stay whole and no temporary or partly written new file is left.
TEST(ReplaceFileContents, FullDiskKeepsTheOldBytes) {
  TempPrefix prefix;
  const fs::path file = prefix.root() / "Dornvale.ini";
  WriteFile(file, "old contents");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const FsResult r =
        NativePlatform().ReplaceFileContents(file.string(), std::string(1 << 20, 'n'));
    // A new file cut short goes again.
    const FsResult c = NativePlatform().CreateFileWithContents((prefix.root() / "new.ini").string(),
                                                               std::string(1 << 20, 'n'));
    ::_exit(r.failed() && !r.reason.empty() && c.failed() && !c.exists ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure was not reported";
  EXPECT_EQ(ReadFile(file), "old contents");
  EXPECT_EQ(Names(prefix.root()), std::vector<std::string>{"Dornvale.ini"});
}

TEST(RemoveStaleTemporaries, OnlyTheFilesOwnLeftoversBesideItsTarget) {
  TempPrefix prefix;
  const fs::path folder = prefix.root() / "live", real = prefix.root() / "real";
  for (const char* name :
       {"Dornvale.ini.tdv-Ab3xY9", "Dornvale.ini.tdv-zzzzzz", "Dornvale.ini",
        "Dornvale.ini.tdv-short", "Dornvale.ini.tdv-Ab3xY9.bak", "Kaleth.ini.tdv-Ab3xY9"}) {
    WriteFile(real / name, "x");
  }
  WriteFile(folder / "Dornvale.ini.tdv-Ab3xY9", "beside the link");
  fs::create_symlink(real / "Dornvale.ini", folder / "Dornvale.ini");

  NativePlatform().RemoveStaleTemporaries((folder / "Dornvale.ini").string());
  EXPECT_EQ(Names(real),
            (std::vector<std::string>{"Dornvale.ini", "Dornvale.ini.tdv-Ab3xY9.bak",
                                      "Dornvale.ini.tdv-short", "Kaleth.ini.tdv-Ab3xY9"}));
  // A copy writes beside the link itself, so a leftover there is the file's own as well.
  EXPECT_EQ(Names(folder), std::vector<std::string>{"Dornvale.ini"});
  NativePlatform().RemoveStaleTemporaries((prefix.root() / "missing" / "x.ini").string());
}

}  // namespace
}  // namespace tdv
