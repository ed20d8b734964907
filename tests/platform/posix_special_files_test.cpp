// Pipes, devices, oversized files and leftovers where the program expects its own regular files.
// Every step that used to hang runs in a child process with a deadline, so that a return of the
// fault fails the test instead of stopping the run.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "archive_zip.h"
#include "commands.h"
#include "live_lock.h"
#include "posix_fd.h"
#include "settings.h"
#include "snapshots.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using Clock = std::chrono::steady_clock;

// Runs body in a child process and fails the test unless it ends within the deadline and
// without a failed check. The child's file sizes and memory are bounded too, so that a copy of an
// endless device stops at a limit instead of filling the disk or the memory before the deadline.
void ExpectFinishesWithin(std::chrono::seconds deadline, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Not left behind, waiting on a pipe, when the test program itself is ended.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit size{256 << 20, 256 << 20};
    ::setrlimit(RLIMIT_FSIZE, &size);
#ifndef __SANITIZE_ADDRESS__
    const rlimit memory{std::uint64_t{2} << 30, std::uint64_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    // The child inherits the checks made so far in this test; only its own count.
    const auto failed = [] {
      const ::testing::TestResult* result =
          ::testing::UnitTest::GetInstance()->current_test_info()->result();
      int n = 0;
      for (int i = 0; i < result->total_part_count(); ++i)
        n += result->GetTestPartResult(i).failed();
      return n;
    };
    // Whatever happens, the child ends here: an exception let through would have it carry on as
    // a second copy of the test program.
    int code = 2;
    try {
      const int before = failed();
      body();
      code = failed() > before ? 1 : 0;
    } catch (...) {
    }
    std::fflush(stdout);
    ::_exit(code);
  }
  const auto end = Clock::now() + deadline;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "still running after " << deadline.count() << " s";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFSIGNALED(status)) {
    ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
  } else if (WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "a check in the child failed (above)";
  }
}

constexpr auto kDeadline = std::chrono::seconds(20);

void MakeFifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
}

// Device nodes of our own in the test folder (root may make them), standing in for /dev/null
// and /dev/zero, so that a regression replaces these nodes and never the machine's.
bool MakeNullDevice(const fs::path& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}
void MakeZeroDevice(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 5)), 0) << std::strerror(errno);
}
// A link to an endless device, as a link to /dev/zero is.
void MakeLinkToZeroDevice(const fs::path& link, const fs::path& node) {
  if (!fs::exists(node)) MakeZeroDevice(node);
  fs::create_symlink(node, link);
}

void MakeSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

mode_t KindOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & S_IFMT;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct Special {
  const char* what;
  const char* told;  // what the failure says of it
  std::function<void(const fs::path&)> make;
};

// Everything that stands where a regular file should, as the platform meets it.
std::vector<Special> SpecialKinds(const fs::path& scratch) {
  return {
      {"named pipe", "named pipe", [](const fs::path& p) { MakeFifo(p); }},
      {"link to a named pipe", "named pipe",
       [scratch](const fs::path& p) {
         MakeFifo(scratch / "pipe");
         fs::create_symlink(scratch / "pipe", p);
       }},
      {"link to a zero device", "character device",
       [scratch](const fs::path& p) { MakeLinkToZeroDevice(p, scratch / "zero"); }},
      {"socket", "socket", [](const fs::path& p) { MakeSocket(p); }},
      {"folder", "folder", [](const fs::path& p) { fs::create_directories(p); }},
  };
}

TEST(SpecialFiles, CopyReadAndInspectRefuseWhatIsNotARegularFileWithoutWaiting) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path target = prefix.root() / "target.ini";
  for (const Special& kind : SpecialKinds(prefix.root() / "scratch")) {
    SCOPED_TRACE(kind.what);
    const fs::path source = prefix.root() / "source.ini";
    fs::remove_all(source);
    fs::remove_all(prefix.root() / "scratch");
    fs::create_directories(prefix.root() / "scratch");
    kind.make(source);
    WriteFile(target, "old");
    ExpectFinishesWithin(kDeadline, [&] {
      const FsResult copied = p.CopyOver(source.string(), target.string());
      EXPECT_TRUE(copied.failed());
      EXPECT_EQ(copied.side, FsResult::Side::Reading);
      EXPECT_THAT(copied.reason, HasSubstr(kind.told));
      std::string bytes;
      const FsResult read = p.ReadWholeFile(source.string(), bytes);
      EXPECT_TRUE(read.failed());
      EXPECT_THAT(read.reason, HasSubstr(kind.told));
      FileFacts facts;
      EXPECT_TRUE(p.InspectFile(source.string(), facts).failed());
    });
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_THAT(Names(prefix.root()), ElementsAre("scratch", "source.ini", "target.ini"));
  }
}

TEST(SpecialFiles, ReadingStopsAtTheSizeLimit) {
  TempPrefix prefix;
  const fs::path file = prefix.root() / "Dornvale.ini";
  WriteFile(file, "");
  std::string bytes;
  // Sparse: the disk holds none of it.
  fs::resize_file(file, kMaxWholeFileBytes);
  EXPECT_TRUE(NativePlatform().ReadWholeFile(file.string(), bytes).ok());
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(kMaxWholeFileBytes));
  fs::resize_file(file, kMaxWholeFileBytes + 1);
  const FsResult read = NativePlatform().ReadWholeFile(file.string(), bytes);
  EXPECT_TRUE(read.failed());
  EXPECT_THAT(read.reason, HasSubstr("larger than 64 MiB"));
}

TEST(SpecialFiles, ReplacingNeverPutsAFileInPlaceOfADevice) {
  TempPrefix prefix;
  const fs::path node = prefix.root() / "null", link = prefix.root() / "Dornvale.ini";
  if (!MakeNullDevice(node)) GTEST_SKIP() << "no device nodes here: " << std::strerror(errno);
  fs::create_symlink(node, link);
  const FsResult r = NativePlatform().ReplaceFileContents(link.string(), "bytes");
  EXPECT_TRUE(r.failed());
  EXPECT_THAT(r.reason, HasSubstr("character device"));
  EXPECT_EQ(KindOf(node), S_IFCHR);
  EXPECT_THAT(Names(prefix.root()), ElementsAre("Dornvale.ini", "null"));
}

// The settings file as start-up meets it: whatever is not a regular file reads as empty and is
// never written during the run, the user is told, and start-up does not wait on it.
TEST(SpecialFiles, SettingsFileThatIsNoRegularFileIsReadAsEmptyAndNeverWritten) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder(), file = live / "Dornvale.ini";
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: cannot be made here
    fs::path kept;               // what must still be of its kind afterwards
    mode_t kind;
    const char* told;  // part of the reason the user is given
  };
  const fs::path node = prefix.root() / "null";
  const std::vector<Case> cases = {
      {"named pipe", [&] { return ::mkfifo(file.c_str(), 0600) == 0; }, file, S_IFIFO,
       "named pipe"},
      {"link to a device node",
       [&] { return MakeNullDevice(node) && (fs::create_symlink(node, file), true); }, node,
       S_IFCHR, "character device"},
      {"link to a zero device",
       [&] {
         MakeLinkToZeroDevice(file, prefix.root() / "zero");
         return true;
       },
       prefix.root() / "zero", S_IFCHR, "character device"},
      {"200 MB regular file",
       [&] {
         WriteSettingsText(file, "[Dornvale Options]\r\nStyleIndex=3\r\n");
         fs::resize_file(file, 200 << 20);
         return true;
       },
       file, S_IFREG, "larger than 64 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(live);
    fs::remove_all(node);
    fs::remove_all(prefix.root() / "zero");
    fs::create_directories(live);
    if (!c.make()) {
      ADD_FAILURE() << "cannot make the fixture: " << std::strerror(errno);
      continue;
    }
    const auto sizeBefore = fs::is_regular_file(file) ? fs::file_size(file) : 0;
    ExpectFinishesWithin(kDeadline, [&] {
      ScriptedDialogs dialogs;
      SettingsWriteReport report(dialogs);
      SettingsStore store(NativePlatform(), &report);
      EXPECT_EQ(store.ReadInteger("Dornvale Options\\StyleIndex", -1), -1);
      EXPECT_TRUE(store.ReadOnly());
      store.WriteInteger("Dornvale Options\\StyleIndex", 5);
      store.WriteStringList("Kaleth\\Profiles", {"Work"});
      store.Flush();
      EXPECT_FALSE(report.told());
      // Told once the window is up: which file, and why.
      EXPECT_THAT(dialogs.notices, IsEmpty());
      report.Release();
      EXPECT_THAT(dialogs.notices, ElementsAre(HasSubstr(store.FileName())));
      EXPECT_THAT(dialogs.notices, ElementsAre(HasSubstr(c.told)));
    });
    EXPECT_EQ(KindOf(c.kept), c.kind);
    if (c.kind == S_IFREG) {
      EXPECT_EQ(fs::file_size(file), sizeBefore);
    }
    EXPECT_THAT(Names(live), ElementsAre("Dornvale.ini"));
  }
}

// Save and Load with a pipe or a device among the files: the operation ends, says which file
// could not be read, copies the others, and keeps the file it could not replace.
TEST(SpecialFiles, SaveAndLoadReportAPipeOrADeviceAndGoOn) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const Companion& kaleth = Companions()[0];
  const fs::path profile = live / "Profiles" / "Kaleth" / "Work";
  struct Case {
    const char* what;
    const char* told;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"named pipe", "named pipe", [](const fs::path& p) { MakeFifo(p); }},
      {"link to a zero device", "character device",
       [&](const fs::path& p) { MakeLinkToZeroDevice(p, prefix.root() / "zero"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(live);
    for (auto f : kaleth.liveFiles) WriteFile(live / std::string(f), "live:" + std::string(f));
    fs::remove(live / "Kaleth.ini");
    c.make(live / "Kaleth.ini");
    ExpectFinishesWithin(kDeadline, [&] {
      FaultyPlatform platform;
      ScriptedDialogs dialogs;
      RecordingWindow window;
      OperationContext ctx{platform, dialogs, window};
      MemoryPage page;
      page.SetNameText("Work");
      SaveProfile(kaleth, page, ctx);
      ASSERT_THAT(dialogs.notices, SizeIs(1));
      EXPECT_THAT(dialogs.notices[0], HasSubstr((live / "Kaleth.ini").string() +
                                                "\n    Could not be read: Not a regular file"));
      EXPECT_THAT(dialogs.notices[0], HasSubstr(c.told));
      EXPECT_THAT(dialogs.notices[0], Not(HasSubstr("Profiles/Kaleth/Work/Kaleth.ini")));
      EXPECT_EQ(ReadFile(profile / "KalethMRU.cfg"), "live:KalethMRU.cfg");
      EXPECT_FALSE(fs::exists(profile / "Kaleth.ini"));
    });

    // The same thing in the profile, loaded over a live file that must stay as it was.
    fs::remove(live / "Kaleth.ini");
    c.make(profile / "Kaleth.ini");
    WriteFile(live / "Kaleth.ini", "live:Kaleth.ini");
    ExpectFinishesWithin(kDeadline, [&] {
      FaultyPlatform platform;
      ScriptedDialogs dialogs;
      RecordingWindow window;
      OperationContext ctx{platform, dialogs, window};
      MemoryPage page;
      page.items = {"Work"};
      page.Pick("Work");
      LoadProfile(kaleth, page, ctx);
      ASSERT_THAT(dialogs.notices, SizeIs(1));
      EXPECT_THAT(dialogs.notices[0], HasSubstr((profile / "Kaleth.ini").string() +
                                                "\n    Could not be read: Not a regular file"));
      EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "live:Kaleth.ini");
      EXPECT_EQ(page.caption, "");
    });
    fs::remove(profile / "Kaleth.ini");
  }
}

// What stands at the destination of Load (a live file), Save over (a profile's copy) and Reset.
// A link, as dotfile managers make them, is written through: it stays a link, its target gets the
// bytes, and undoing puts the target's old bytes back. A pipe or a device is never replaced or
// deleted: the operation names it, does the other files, and undoing leaves it as well.
TEST(SpecialFiles, LinkPipeOrDeviceAtTheDestinationOfLoadSaveOverAndReset) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const Companion& kaleth = Companions()[0];
  const fs::path work = live / "Profiles" / "Kaleth" / "Work";
  const fs::path elsewhere = prefix.root() / "dotfiles" / "Kaleth.ini";
  const fs::path zero = prefix.root() / "zero";
  enum class Op { Load, SaveOver, Reset };
  struct Kind {
    const char* what;
    std::function<bool(const fs::path&)> make;  // false: cannot be made here
    const char* told;                           // empty for a link to a file
  };
  const std::vector<Kind> kinds = {
      {"link to a file elsewhere",
       [&](const fs::path& p) {
         WriteFile(elsewhere, "target's own");
         // Relative, as a dotfile manager may write it: read from the link's folder.
         fs::create_symlink(fs::relative(elsewhere, p.parent_path()), p);
         return true;
       },
       ""},
      {"named pipe", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
       "named pipe"},
      {"device node", [](const fs::path& p) { return MakeNullDevice(p); }, "character device"},
      {"link to a zero device",
       [&](const fs::path& p) {
         MakeLinkToZeroDevice(p, zero);
         return true;
       },
       "character device"},
  };
  for (const Kind& kind : kinds) {
    for (const Op op : {Op::Load, Op::SaveOver, Op::Reset}) {
      SCOPED_TRACE(std::string(kind.what) + (op == Op::Load       ? ", Load"
                                             : op == Op::SaveOver ? ", Save over"
                                                                  : ", Reset"));
      fs::remove_all(live);
      fs::remove_all(elsewhere.parent_path());
      fs::remove_all(zero);
      fs::remove_all(prefix.root() / "drive_c" / "users" / "tester" / "AppData" / "Local");
      for (auto f : kaleth.liveFiles) {
        WriteFile(live / std::string(f), "live:" + std::string(f));
        WriteFile(work / std::string(f), "work:" + std::string(f));
      }
      const fs::path at = (op == Op::SaveOver ? work : live) / "Kaleth.ini";
      const fs::path other = (op == Op::SaveOver ? work : live) / "KalethMRU.cfg";
      const std::string oldOther = ReadFile(other);
      fs::remove(at);
      if (!kind.make(at)) {
        std::printf("skipped: %s cannot be made here: %s\n", kind.what, std::strerror(errno));
        continue;
      }
      const bool link = fs::is_symlink(fs::symlink_status(at));
      const fs::path linkText = link ? fs::read_symlink(at) : fs::path();
      const mode_t before = KindOf(link ? fs::canonical(at) : at);
      const bool toFile = std::string_view(kind.told).empty();
      ExpectFinishesWithin(kDeadline, [&] {
        FaultyPlatform platform;
        ScriptedDialogs dialogs;
        RecordingWindow window;
        OperationContext ctx{platform, dialogs, window};
        MemoryPage page;
        page.items = {"Work"};
        page.Pick("Work");
        if (op == Op::Load) LoadProfile(kaleth, page, ctx);
        if (op == Op::SaveOver) {
          page.SetNameText("Work");
          SaveProfile(kaleth, page, ctx);
        }
        if (op == Op::Reset) ResetConfig(kaleth, page, ctx);

        const std::string fresh = op == Op::Load       ? "work:Kaleth.ini"
                                  : op == Op::SaveOver ? "live:Kaleth.ini"
                                                       : "";
        EXPECT_EQ(ReadFile(other), op == Op::Load       ? "work:KalethMRU.cfg"
                                   : op == Op::SaveOver ? "live:KalethMRU.cfg"
                                                        : "");
        if (op == Op::Reset && link) {
          // The link goes, never what it leads to.
          EXPECT_THAT(dialogs.notices, IsEmpty());
          EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
          if (toFile) {
            EXPECT_EQ(ReadFile(elsewhere), "target's own");
          }
        } else if (toFile) {
          EXPECT_THAT(dialogs.notices, IsEmpty());
          EXPECT_EQ(fs::read_symlink(at), linkText);
          EXPECT_EQ(ReadFile(elsewhere), fresh);
          EXPECT_EQ(page.caption, "Current Profile: Work");
        } else {
          ASSERT_THAT(dialogs.notices, SizeIs(1));
          EXPECT_THAT(dialogs.notices[0],
                      HasSubstr(at.string() +
                                (op == Op::Reset ? "\n    Could not be deleted: "
                                                 : "\n    Could not be written: ") +
                                "Not a regular file but a " + kind.told));
          EXPECT_EQ(KindOf(at), link ? S_IFLNK : before);
          EXPECT_NE(page.caption, "Current Profile: Work");
        }
        if (link && fs::exists(fs::symlink_status(at))) {
          EXPECT_EQ(fs::read_symlink(at), linkText);
        }

        // Undo puts back what was there, through the link, and leaves a pipe or device alone.
        dialogs.notices.clear();
        UndoLastChange(kaleth, page, ctx);
        EXPECT_THAT(dialogs.notices, IsEmpty());
        EXPECT_EQ(ReadFile(other), oldOther);
        if (toFile) {
          EXPECT_EQ(ReadFile(elsewhere), "target's own");
          if (op != Op::Reset) {
            EXPECT_EQ(fs::read_symlink(at), linkText);
          }
        } else if (op != Op::Reset || !link) {
          EXPECT_EQ(KindOf(at), link ? S_IFLNK : before);
        }
        if (!toFile) {
          EXPECT_EQ(KindOf(link ? zero : at), before);
        }
      });
    }
  }
}

// A leftover whose writer is gone is removed the next time its folder is worked on; a temporary
// file that a running copy still writes is not; nothing but regular files of the exact naming is
// ever removed.
TEST(Leftovers, RemovedWhenTheFolderIsNextWorkedOnButNeverWhileBeingWritten) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path folder = prefix.root() / "Work", source = prefix.root() / "big.ini";
  const fs::path target = folder / "Kaleth.ini";
  fs::create_directories(folder);
  const std::string big(32 << 20, 'b');
  WriteFile(source, big);

  // Starts a real copy in a child and returns once its temporary file is there, with the child
  // stopped in the middle of the copy.
  const auto stoppedWriter = [&](fs::path& temp) -> pid_t {
    for (int attempt = 0; attempt < 20; ++attempt) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::_exit(NativePlatform().CopyOver(source.string(), target.string()).ok() ? 0 : 1);
      }
      const auto end = Clock::now() + std::chrono::seconds(10);
      bool running = true;
      while (running && Clock::now() < end) {
        for (const std::string& name : Names(folder)) {
          if (!name.starts_with("Kaleth.ini.tdv-")) continue;
          int status = 0;
          ::kill(pid, SIGSTOP);
          ::waitpid(pid, &status, WUNTRACED);
          if (!WIFSTOPPED(status)) {
            running = false;
          } else if (fs::exists(folder / name)) {
            temp = folder / name;
            return pid;
          } else {
            ::kill(pid, SIGCONT);
          }
          break;
        }
        if (running && ::waitpid(pid, nullptr, WNOHANG) == pid) running = false;
      }
      if (running) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    return -1;
  };

  fs::path temp;
  pid_t writer = stoppedWriter(temp);
  ASSERT_GT(writer, 0) << "never caught a copy in progress";
  p.RemoveStaleTemporaries(target.string());
  EXPECT_TRUE(fs::exists(temp)) << "removed while its writer was still at work";
  ::kill(writer, SIGCONT);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(fs::file_size(target), big.size());

  writer = stoppedWriter(temp);
  ASSERT_GT(writer, 0) << "never caught a copy in progress";
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ASSERT_TRUE(fs::exists(temp));
  // Beside it: names of the naming that are no regular files, and names that only look alike.
  MakeFifo(folder / "Kaleth.ini.tdv-fifo01");
  fs::create_directories(folder / "Kaleth.ini.tdv-dir001");
  fs::create_symlink(source, folder / "Kaleth.ini.tdv-link01");
  WriteFile(folder / "Kaleth.ini.tdv-short", "x");
  WriteFile(folder / "KalethMRU.cfg.tdv-Ab3xY9", "another file's");
  WriteFile(folder / "Kaleth.ini.tdv-Ab3xY9", "unlocked leftover");

  // The next copy into the folder clears its file's own leftovers first.
  ASSERT_TRUE(p.CopyOver(source.string(), target.string()).ok());
  EXPECT_THAT(Names(folder), ElementsAre("Kaleth.ini", "Kaleth.ini.tdv-dir001",
                                         "Kaleth.ini.tdv-fifo01", "Kaleth.ini.tdv-link01",
                                         "Kaleth.ini.tdv-short", "KalethMRU.cfg.tdv-Ab3xY9"));
  EXPECT_TRUE(fs::exists(source));

  // Deleting a file clears them as well.
  WriteFile(folder / "KalethMRU.cfg", "x");
  EXPECT_TRUE(p.RemoveFile((folder / "KalethMRU.cfg").string()).ok());
  EXPECT_FALSE(fs::exists(folder / "KalethMRU.cfg.tdv-Ab3xY9"));
}

// What a killed Save or Load leaves (its writer gone, so its lock too) goes at the next operation
// on the companion: in the live folder, in the folder of the profile it reads, and in the
// snapshots. A temporary file another copy holds locked stays, and so do other companions'.
TEST(Leftovers, RemovedAtTheNextOperationOnTheCompanion) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const Companion& kaleth = Companions()[0];
  const fs::path work = live / "Profiles" / "Kaleth" / "Work";
  for (auto f : kaleth.liveFiles) WriteFile(work / std::string(f), "work");
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  MemoryPage page;
  page.items = {"Work"};
  page.Pick("Work");
  LoadProfile(kaleth, page, ctx);
  const auto snapshots = ListSnapshots(platform, kaleth);
  ASSERT_THAT(snapshots, SizeIs(1));
  const fs::path snapshot = snapshots.front().folder;

  const std::vector<fs::path> gone = {
      work / "Kaleth.ini.tdv-Ab3xY9", live / "KalethMRU.cfg.tdv-00aaZZ",
      snapshot / "Kaleth.ini.tdv-q1w2e3", snapshot / "snapshot.txt.tdv-Zz9Yy8"};
  for (const fs::path& leftover : gone) WriteFile(leftover, std::string(1 << 16, 'x'));
  const fs::path held = work / "KalethMRU.cfg.tdv-Held01";
  const std::vector<fs::path> stay = {held, live / "Trennic.ini.tdv-Ab3xY9",
                                      live / "Dornvale.ini.tdv-Ab3xY9"};
  for (const fs::path& other : stay) WriteFile(other, "x");
  const Fd writer(::open(held.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);

  // A Load of the profile only reads its folder; it clears it all the same.
  LoadProfile(kaleth, page, ctx);
  EXPECT_THAT(dialogs.notices, IsEmpty());
  for (const fs::path& leftover : gone) EXPECT_FALSE(fs::exists(leftover)) << leftover;
  for (const fs::path& other : stay) EXPECT_TRUE(fs::exists(other)) << other;
}

// What may stand where the program keeps a file of its own (the live folder's lock file, the
// history's counter and manifests), made by another program or by somebody who means harm.
// `outside` is a folder that is none of the program's.
std::vector<Special> NotOwnFiles(const fs::path& outside) {
  return {
      {"folder", "folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"link loop", "symbolic link",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink(p.filename(), p);
       }},
      {"dangling link", "symbolic link",
       [outside](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink(outside / "made-through-the-link", p);
       }},
      {"link to a file", "symbolic link",
       [outside](const fs::path& p) {
         fs::create_directories(p.parent_path());
         fs::create_symlink(outside / "theirs", p);
       }},
      {"named pipe", "named pipe", [](const fs::path& p) { MakeFifo(p); }},
  };
}

// Every name below a folder, with the bytes of each regular file.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    tree[fs::relative(e.path(), folder).string()] =
        e.is_regular_file() && !e.is_symlink() ? ReadFile(e.path()) : "";
  }
  return tree;
}

// Without the live folder's lock two copies of the program could interleave their changes, so
// a lock file that cannot be used stops every change before it starts and says why: the
// operations, the command line and the settings store alike. Nothing is followed or made
// outside the program's folders, and a pipe is not waited on.
TEST(OwnFiles, ALockFileThatCannotBeUsedStopsEveryChange) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder(), outside = prefix.root() / "outside";
  const fs::path local = U8(NativePlatform().UserLocalDataFolder()) / "Tarnwick Dornvale";
  const std::string lock = LiveLockPath(NativePlatform(), Utf8(live));
  for (const Special& kind : NotOwnFiles(outside)) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(local);
    fs::remove_all(outside);
    fs::remove_all(live);
    WriteFile(live / "Kaleth.ini", "live");
    WriteFile(outside / "theirs", "their bytes");
    kind.make(U8(lock));
    const auto outsideBefore = TreeOf(outside);
    const mode_t lockKind = KindOf(U8(lock));
    ExpectFinishesWithin(kDeadline, [&] {
      FaultyPlatform platform;
      std::unique_ptr<HeldLock> held;
      const FsResult locked = platform.LockFile(lock, 0, held);
      EXPECT_TRUE(locked.failed());
      EXPECT_FALSE(locked.busy);
      EXPECT_THAT(locked.reason, HasSubstr(kind.told));
      EXPECT_EQ(held, nullptr);

      ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
      StoredCommandPages pages(platform);
      Command save;
      save.verb = Verb::Save;
      save.companion = &Kaleth();
      save.profile = "New";
      const CommandAnswer answer = RunCommand(save, platform, pages, tools);
      EXPECT_EQ(answer.exitCode, kExitPartial);
      EXPECT_THAT(answer.out, IsEmpty());
      EXPECT_THAT(answer.err, HasSubstr(lock + "\n    "));
      EXPECT_THAT(answer.err, HasSubstr(kind.told));

      ScriptedDialogs dialogs;
      RecordingWindow window;
      OperationContext ctx{platform, dialogs, window};
      MemoryPage page;
      page.SetNameText("New");
      EXPECT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::NotDone);
      EXPECT_THAT(dialogs.notices, ElementsAre(HasSubstr(lock + "\n    ")));
      EXPECT_THAT(page.items, IsEmpty());

      SettingsWriteReport report(dialogs);
      {
        SettingsStore store(platform, &report);
        store.WriteInteger("Dornvale Options\\StyleIndex", 5);
        EXPECT_TRUE(store.HasUnwrittenChanges());
      }
      EXPECT_THAT(report.failure(), HasSubstr(lock));
      EXPECT_THAT(report.failure(), HasSubstr(kind.told));
    });
    EXPECT_THAT(Names(live), ElementsAre("Kaleth.ini"));
    EXPECT_THAT(Names(local), ElementsAre("Tarnwick Kaleth.lock"));
    EXPECT_EQ(KindOf(U8(lock)), lockKind);
    EXPECT_EQ(TreeOf(outside), outsideBefore);
  }
}

// The program's own files are written and read only as plain files at their own names: whatever
// else stands there fails, and nothing is written anywhere.
TEST(OwnFiles, ReplaceAndReadRefuseWhatIsNoPlainFileAndFollowNoLink) {
  TempPrefix prefix;
  Platform& p = NativePlatform();
  const fs::path folder = prefix.root() / "own", outside = prefix.root() / "outside";
  const fs::path file = folder / "last-number.txt";
  std::vector<Special> kinds = NotOwnFiles(outside);
  kinds.push_back({"socket", "socket", [](const fs::path& path) { MakeSocket(path); }});
  kinds.push_back({"link to a zero device", "symbolic link", [outside](const fs::path& path) {
                     MakeLinkToZeroDevice(path, outside / "zero");
                   }});
  for (const Special& kind : kinds) {
    SCOPED_TRACE(kind.what);
    fs::remove_all(folder);
    fs::remove_all(outside);
    fs::create_directories(folder);
    WriteFile(outside / "theirs", "their bytes");
    kind.make(file);
    const auto outsideBefore = TreeOf(outside);
    const mode_t fileKind = KindOf(file);
    ExpectFinishesWithin(kDeadline, [&] {
      const FsResult replaced = p.ReplaceOwnFile(Utf8(file), "00000002\n");
      EXPECT_TRUE(replaced.failed());
      EXPECT_THAT(replaced.reason, HasSubstr(kind.told));
      std::string bytes;
      const FsResult read = p.ReadOwnFile(Utf8(file), bytes);
      EXPECT_TRUE(read.failed());
      EXPECT_THAT(read.reason, HasSubstr(kind.told));
    });
    EXPECT_EQ(KindOf(file), fileKind);
    EXPECT_THAT(Names(folder), ElementsAre("last-number.txt"));
    EXPECT_EQ(TreeOf(outside), outsideBefore);
  }

  // A plain file, or none, is what they are for.
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::string bytes;
  EXPECT_EQ(p.ReadOwnFile(Utf8(file), bytes).kind, FsResult::Kind::NotFound);
  ASSERT_TRUE(p.ReplaceOwnFile(Utf8(file), "00000001\n").ok());
  ASSERT_TRUE(p.ReplaceOwnFile(Utf8(file), "00000002\n").ok());
  ASSERT_TRUE(p.ReadOwnFile(Utf8(file), bytes).ok());
  EXPECT_EQ(bytes, "00000002\n");
  EXPECT_THAT(Names(folder), ElementsAre("last-number.txt"));
}

// The history's counter and an entry's manifest as links to somebody else's files: the history
// refuses them, the operation stops before any change, and the files they point at keep their
// bytes.
TEST(OwnFiles, TheHistoryWritesNoneOfItsFilesThroughALink) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder(), outside = prefix.root() / "outside";
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  MemoryPage page;
  WriteFile(live / "Kaleth.ini", "home");
  page.SetNameText("Work");
  ASSERT_EQ(SaveProfile(Kaleth(), page, ctx).outcome, Outcome::Done);
  const fs::path history = U8(SnapshotsFolder(platform, Kaleth()));
  const fs::path counter = history / "last-number.txt";
  ASSERT_EQ(ReadFile(counter), "00000001\n");

  WriteFile(outside / "counter", "00000001\n");
  fs::remove(counter);
  fs::create_symlink(outside / "counter", counter);
  WriteFile(live / "Kaleth.ini", "changed");
  page.Pick("Work");
  EXPECT_EQ(LoadProfile(Kaleth(), page, ctx).outcome, Outcome::NotDone);
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "changed");
  EXPECT_EQ(ReadFile(outside / "counter"), "00000001\n");
  EXPECT_EQ(KindOf(counter), S_IFLNK);
  ASSERT_THAT(dialogs.notices, SizeIs(1));
  EXPECT_THAT(dialogs.notices[0], HasSubstr(Utf8(counter) + "\n    A symbolic link"));

  // An entry's manifest, rewritten by a Keep for good or an Undo.
  auto entries = ListSnapshots(platform, Kaleth());
  ASSERT_THAT(entries, SizeIs(1));
  const fs::path manifest = U8(entries[0].folder) / "snapshot.txt";
  fs::rename(manifest, outside / "manifest");
  fs::create_symlink(outside / "manifest", manifest);
  const std::string theirs = ReadFile(outside / "manifest");
  entries[0].kept = true;
  EXPECT_THAT(WriteManifest(platform, entries[0]).reason, HasSubstr("symbolic link"));
  EXPECT_EQ(ReadFile(outside / "manifest"), theirs);
  EXPECT_EQ(KindOf(manifest), S_IFLNK);
}

// A file-size limit used to end the program with SIGXFSZ at its first settings write. The child
// starts afresh (the death test runs the test program again), so the signal is as the system
// gave it until the platform is first used.
[[noreturn]] void WriteBeyondTheFileSizeLimit(const fs::path& file) {
  ::signal(SIGXFSZ, SIG_DFL);
  const rlimit limit{64 * 1024, 64 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const FsResult r = NativePlatform().ReplaceFileContents(file.string(), std::string(1 << 20, 'n'));
  std::fprintf(stderr, "%s\n", r.reason.c_str());
  const bool kept = ReadFile(file) == "old contents";
  fs::remove_all(file.parent_path());
  std::exit(r.failed() && kept ? 0 : 1);
}

TEST(SpecialFiles, FileSizeLimitMakesAWriteFailInsteadOfEndingTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempPrefix prefix;
  const fs::path file = prefix.root() / "Dornvale.ini";
  WriteFile(file, "old contents");
  EXPECT_EXIT(WriteBeyondTheFileSizeLimit(file), ::testing::ExitedWithCode(0), "File too large");
}

}  // namespace
}  // namespace tdv
