// The order in which a durable replacement reaches the disk: the new bytes are flushed before the
// temporary file takes the target's name, and the folder after. A file system only shows the
// difference after a power cut, so the calls themselves are recorded: this program defines the
// system's flush and rename functions, which the platform layer linked into it calls, and hands
// each call on to the C library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "native.h"
#include "test_support.h"

namespace {

struct Call {
  std::string what;  // "flush" or "rename"
  std::string path;  // the file flushed, or the name a rename took away
  std::string to;
};

std::mutex recordLock;
bool recording = false;
std::vector<Call> calls;

std::string PathOf(int fd) {
  char path[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

void Record(Call call) {
  const std::lock_guard lock(recordLock);
  if (recording) calls.push_back(std::move(call));
}

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
int fsync(int fd) {
  static auto* next = Next<int(int)>("fsync");
  Record({"flush", PathOf(fd), {}});
  return next(fd);
}
int fdatasync(int fd) {
  static auto* next = Next<int(int)>("fdatasync");
  Record({"flush", PathOf(fd), {}});
  return next(fd);
}
int rename(const char* from, const char* to) noexcept {
  static auto* next = Next<int(const char*, const char*)>("rename");
  Record({"rename", from, to});
  return next(from, to);
}
int renameat(int fromFd, const char* from, int toFd, const char* to) noexcept {
  static auto* next = Next<int(int, const char*, int, const char*)>("renameat");
  Record({"rename", from, to});
  return next(fromFd, from, toFd, to);
}
}

namespace tdv {
namespace {

using namespace tdv::test;

std::vector<Call> Recorded(const std::function<void()>& step) {
  {
    const std::lock_guard lock(recordLock);
    calls.clear();
    recording = true;
  }
  step();
  const std::lock_guard lock(recordLock);
  recording = false;
  return std::exchange(calls, {});
}

std::string Describe(const std::vector<Call>& recorded) {
  std::string out;
  for (const Call& c : recorded) out += "\n  " + c.what + " " + c.path + " " + c.to;
  return out;
}

TEST(DurableReplace, TheNewBytesAreFlushedBeforeTheyTakeTheName) {
  TempPrefix prefix;
  Platform& platform = NativePlatform();
  const fs::path folder = fs::canonical(prefix.LiveFolder());
  const fs::path target = folder / "Dornvale.ini", source = folder / "source";
  WriteFile(target, "old");
  WriteFile(source, "copied");
  struct Case {
    const char* what;
    std::function<FsResult()> step;
    bool folderFlushed;  // the folder entry is made durable afterwards too
  };
  const std::vector<Case> cases = {
      {"replace contents",
       [&] { return platform.ReplaceFileContents(target.string(), "new bytes"); }, true},
      {"copy over", [&] { return platform.CopyOver(source.string(), target.string()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FsResult result;
    const std::vector<Call> recorded = Recorded([&] { result = c.step(); });
    ASSERT_TRUE(result.ok()) << result.reason;
    const auto renamed = std::find_if(recorded.begin(), recorded.end(), [&](const Call& call) {
      return call.what == "rename" && call.to == target.string();
    });
    ASSERT_NE(renamed, recorded.end()) << Describe(recorded);
    EXPECT_EQ(fs::path(renamed->path).parent_path(), folder);
    const auto flushed = std::find_if(recorded.begin(), renamed, [&](const Call& call) {
      return call.what == "flush" && call.path == renamed->path;
    });
    EXPECT_NE(flushed, renamed) << "the temporary file was not flushed before the rename"
                                << Describe(recorded);
    if (c.folderFlushed) {
      EXPECT_TRUE(std::any_of(
          renamed, recorded.end(),
          [&](const Call& call) { return call.what == "flush" && call.path == folder.string(); }))
          << "the folder was not flushed after the rename" << Describe(recorded);
    }
  }
}

}  // namespace
}  // namespace tdv
