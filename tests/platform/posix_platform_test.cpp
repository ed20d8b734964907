#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "native.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

TEST(UserAppDataFolder, IsTheRoamingFolderOfTheWinePrefix) {
  TempPrefix prefix;
  EXPECT_EQ(GetUserAppDataFolder(),
            prefix.root().string() + "/drive_c/users/tester/AppData/Roaming");
  ::unsetenv("WINEPREFIX");
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/ann", 1);
  EXPECT_EQ(GetUserAppDataFolder(), "/home/ann/.wine/drive_c/users/tester/AppData/Roaming");
  ::setenv("HOME", home.c_str(), 1);
}

// A real process whose executable file carries the given name, started from a copy of sleep(1),
// with the given argv[0] (empty: the file's path).
class NamedProcess {
 public:
  NamedProcess(const fs::path& folder, const std::string& fileName, const std::string& argv0) {
    const fs::path exe = folder / fileName;
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    const std::string shown = argv0.empty() ? exe.string() : argv0;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(exe.c_str(), shown.c_str(), "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the kernel reports the new image: its name, and the new argv[0], which the
    // check reads for names cut at 15 bytes. The two change at different steps of the exec.
    const std::string proc = "/proc/" + std::to_string(pid_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string cmdline = ReadFile(proc + "/cmdline");
      if (ReadFile(proc + "/comm").rfind(fileName.substr(0, 15), 0) == 0 &&
          cmdline.substr(0, cmdline.find('\0')) == shown) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the process never showed its new name " << fileName << " and " << shown;
  }
  ~NamedProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

// The kernel keeps the first 15 bytes of the executable's file name; Wine puts the Windows
// program's name there and its Windows path in argv[0].
TEST(IsProcessRunning, ExactExecutableNameOfARealProcess) {
  TempPrefix prefix;
  struct Case {
    std::string wanted, fileName, argv0;
    bool found;
  };
  const std::string kLong = "PanodrelVeryLongName.exe";
  const std::string kWinePath = "C:\\Program Files\\Tarnwick\\";
  const std::vector<Case> cases = {
      {"Kaleth.exe", "Kaleth.exe", "Kaleth.exe", true},
      {"Kaleth.exe", "Kaleth.exe", "", true},
      {"Kaleth.exe", "kaleth.exe", "kaleth.exe", false},
      {"Kaleth.exe", "XKaleth.exe", "XKaleth.exe", false},
      {"Kaleth.exe", "Kaleth.exe.bak", "", false},
      {"Panodrel.exe", "Panodrel.exe", kWinePath + "Panodrel.exe", true},
      // Names longer than the kernel keeps: argv[0] tells them apart.
      {kLong, kLong, kWinePath + kLong, true},
      {kLong, kLong, "", true},
      {kLong, "PanodrelVeryLongOther.exe", kWinePath + "PanodrelVeryLongOther.exe", false},
      {kLong, kLong + ".bak", "", false},
      {kLong, "PanodrelVeryLon", "", false},
      {"PanodrelVeryLon", kLong, kWinePath + kLong, false},
      {"PanodrelVeryLon", "PanodrelVeryLon", "", true},
      {"PanodrelVeryLo", "PanodrelVeryLon", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted + " against " + c.fileName + " shown as " + c.argv0);
    ASSERT_FALSE(IsProcessRunning(c.wanted));
    NamedProcess process(prefix.root(), c.fileName, c.argv0);
    EXPECT_EQ(IsProcessRunning(c.wanted), c.found);
  }
}

TEST(FileOperations, CopyOverReplacesAndReportsMissingSource) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path a = prefix.root() / "a.ini", b = prefix.root() / "b.ini";
  WriteFile(a, "new");
  WriteFile(b, "old");
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // An old time of last change, which the copy keeps as the Windows copy does.
  const auto stamp = fs::last_write_time(a) - std::chrono::hours(24);
  fs::last_write_time(a, stamp);
  EXPECT_TRUE(p.CopyOver(a.string(), b.string()).ok());
  EXPECT_EQ(ReadFile(b), "new");
  EXPECT_EQ(fs::status(b).permissions(), fs::status(a).permissions());
  EXPECT_EQ(fs::last_write_time(b), stamp);
  EXPECT_EQ(p.CopyOver((prefix.root() / "none").string(), b.string()).kind,
            FsResult::Kind::NotFound);
  EXPECT_EQ(p.CopyOver(a.string(), (prefix.root() / "no" / "dir").string()).kind,
            FsResult::Kind::Failed);
  EXPECT_EQ(p.RemoveFile((prefix.root() / "none").string()).kind, FsResult::Kind::NotFound);
  EXPECT_TRUE(p.RemoveFile(b.string()).ok());
  EXPECT_EQ(p.MakeFolder((prefix.root() / "x" / "y").string()).kind, FsResult::Kind::Failed);
  EXPECT_TRUE(p.MakeFolder((prefix.root() / "x").string()).ok());
  EXPECT_TRUE(p.FolderExists((prefix.root() / "x").string()));
  EXPECT_FALSE(p.FileExists((prefix.root() / "x").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix.root()), fs::directory_iterator()), 2);
}

// A disk that fills up half-way through a copy: the file limit holds for root too, unlike
// permissions. The old target must survive whole and no temporary file may stay behind.
TEST(FileOperations, CopyThatRunsOutOfSpaceKeepsTheOldFile) {
  TempPrefix prefix;
  const fs::path big = prefix.root() / "big.ini", target = prefix.root() / "target.ini";
  WriteFile(big, std::string(1 << 20, 'n'));
  WriteFile(target, "old contents");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const FsResult r = NativePlatform().CopyOver(big.string(), target.string());
    ::_exit(r.failed() && !r.reason.empty() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the copy did not report the failure";
  EXPECT_EQ(ReadFile(target), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(prefix.root()), fs::directory_iterator()), 2);
}

TEST(DeleteFolderTree, RemovesEverythingButWhatLinksPointTo) {
  TempPrefix prefix;
  const fs::path tree = prefix.root() / "Work", outside = prefix.root() / "outside";
  WriteFile(tree / "a.ini", "a");
  WriteFile(tree / "sub" / "deeper" / "b.cfg", "b");
  WriteFile(outside / "keep.txt", "keep");
  fs::create_directory_symlink(outside, tree / "sub" / "link");
  fs::create_symlink(outside / "keep.txt", tree / "filelink");
  EXPECT_TRUE(DeleteFolderTree(tree.string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_EQ(ReadFile(outside / "keep.txt"), "keep");
}

}  // namespace
}  // namespace tdv

namespace tdv {
namespace {

using namespace tdv::test;

TEST(UserLocalDataFolder, IsTheLocalFolderOfTheWinePrefix) {
  TempPrefix prefix;
  EXPECT_EQ(NativePlatform().UserLocalDataFolder(),
            prefix.root().string() + "/drive_c/users/tester/AppData/Local");
}

// On one volume the kept file is the old file itself, with no byte copied; on another it is a
// copy. Either way a later replacement of the source leaves it as it was.
TEST(KeepFile, LinksOnOneVolumeAndCopiesAcrossVolumes) {
  TempPrefix prefix;
  Platform& platform = NativePlatform();
  const fs::path source = prefix.root() / "live.ini";
  WriteFile(source, "old bytes");
  EXPECT_TRUE(platform.KeepFile(source.string(), (prefix.root() / "kept").string()).ok());
  EXPECT_EQ(fs::hard_link_count(source), 2u);
  EXPECT_FALSE(platform.KeepFile(source.string(), (prefix.root() / "kept").string()).ok());
  EXPECT_EQ(
      platform.KeepFile((prefix.root() / "none").string(), (prefix.root() / "k2").string()).kind,
      FsResult::Kind::NotFound);
  ASSERT_TRUE(platform.CopyOver((prefix.root() / "kept").string(), source.string()).ok());
  WriteFile(prefix.root() / "new", "new bytes");
  ASSERT_TRUE(platform.CopyOver((prefix.root() / "new").string(), source.string()).ok());
  EXPECT_EQ(ReadFile(prefix.root() / "kept"), "old bytes");

  struct stat here {
  }, shm{};
  if (::stat(prefix.root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second volume to keep a file on";
  }
  const fs::path other = fs::path("/dev/shm") / ("tdv-keep-" + std::to_string(::getpid()));
  EXPECT_TRUE(platform.KeepFile(source.string(), other.string()).ok());
  EXPECT_EQ(ReadFile(other), "new bytes");
  EXPECT_EQ(fs::hard_link_count(other), 1u);
  fs::remove(other);
}

// Where the live name is not the only way to the file (a symbolic link to it, another hard link),
// replacing the live name leaves the file itself in use elsewhere, and whatever writes it there
// in place would write into a kept file that shared it. Such a file is copied.
TEST(KeepFile, CopiesAFileThatIsReachedByAnotherNameToo) {
  TempPrefix prefix;
  Platform& platform = NativePlatform();
  const fs::path real = prefix.root() / "elsewhere" / "real.ini";
  const fs::path live = prefix.root() / "live.ini";
  const fs::path kept = prefix.root() / "kept.ini";
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second hard link");
    fs::remove(live);
    fs::remove(kept);
    WriteFile(real, "old bytes");
    if (symbolic) {
      fs::create_symlink(real, live);
    } else {
      fs::create_hard_link(real, live);
    }
    ASSERT_TRUE(platform.KeepFile(live.string(), kept.string()).ok());
    WriteFile(prefix.root() / "new", "new bytes");
    ASSERT_TRUE(platform.CopyOver((prefix.root() / "new").string(), live.string()).ok());
    {
      std::fstream inPlace(real, std::ios::in | std::ios::out | std::ios::binary);
      inPlace << "NEW";
    }
    EXPECT_EQ(ReadFile(kept), "old bytes");
    EXPECT_EQ(fs::hard_link_count(kept), 1u);
  }
}

}  // namespace
}  // namespace tdv
