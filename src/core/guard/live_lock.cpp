#include "live_lock.h"

#include <map>
#include <mutex>

#include "operations.h"
#include "paths.h"

namespace tdv {
namespace {

struct Holding {
  std::unique_ptr<HeldLock> lock;
  int holds = 0;
};

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}
std::map<std::string, Holding>& Held() {
  static std::map<std::string, Holding> held;
  return held;
}

class SharedHold final : public HeldLock {
 public:
  explicit SharedHold(std::string path) : path_(std::move(path)) {}
  ~SharedHold() override {
    std::unique_ptr<HeldLock> last;
    {
      const std::lock_guard<std::mutex> lock(Guard());
      const auto it = Held().find(path_);
      if (it == Held().end() || --it->second.holds > 0) return;
      last = std::move(it->second.lock);
      Held().erase(it);
    }
  }

 private:
  std::string path_;
};

// One thread at a time changes the history in this process; the same thread may hold it twice.
std::recursive_mutex& HistoryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// Members go in the reverse order of their declaration: the lock file's lock before the
// process's own hold.
struct HistoryHeld final : public HeldLock {
  std::unique_lock<std::recursive_mutex> writing{HistoryMutex()};
  std::unique_ptr<HeldLock> lock;
};

}  // namespace

FsResult HoldHistory(Platform& platform, const std::string& path, int waitMs,
                     std::unique_ptr<HeldLock>& held) {
  auto history = std::make_unique<HistoryHeld>();
  const FsResult taken = HoldLiveLock(platform, path, waitMs, history->lock);
  if (taken.ok()) {
    held = std::move(history);
  } else {
    held.reset();
  }
  return taken;
}

std::string LiveLockPath(Platform& platform, const std::string& liveFolder) {
  const std::string local = platform.UserLocalDataFolder();
  return local.empty()
             ? liveFolder + ".lock"
             : JoinPath(JoinPath(local, kLocalFolderName), std::string(kLiveFolderName) + ".lock");
}

FsResult HoldLiveLock(Platform& platform, const std::string& path, int waitMs,
                      std::unique_ptr<HeldLock>& held) {
  {
    const std::lock_guard<std::mutex> lock(Guard());
    const auto it = Held().find(path);
    if (it != Held().end()) {
      ++it->second.holds;
      held = std::make_unique<SharedHold>(path);
      return FsResult::Success();
    }
  }
  std::unique_ptr<HeldLock> own;
  const FsResult taken = platform.LockFile(path, waitMs, own);
  if (!taken.ok()) {
    held.reset();
    return taken;
  }
  const std::lock_guard<std::mutex> lock(Guard());
  Holding& holding = Held()[path];
  holding.lock = std::move(own);
  ++holding.holds;
  held = std::make_unique<SharedHold>(path);
  return taken;
}

std::string LiveLockNotice(const std::string& path, const FsResult& failed) {
  if (failed.busy) {
    return "Another copy of " + std::string(kAppTitle) +
           " has been working on these files for more than " +
           std::to_string(kLiveLockWaitMs / 1000) +
           " seconds, so nothing was done. Try again in a moment.\n\n" + path;
  }
  return "The lock file that keeps copies of " + std::string(kAppTitle) +
         " from changing these files at the same time could not be used, so nothing was "
         "done:\n\n" +
         path + "\n    " + failed.reason;
}

}  // namespace tdv
