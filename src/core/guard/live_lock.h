// The lock that every copy of the program on one live configuration folder holds while it changes
// anything there: an operation, a step of the history, a write of the settings file.
#pragma once

#include <memory>
#include <string>

#include "platform.h"

namespace tdv {

// How long a copy waits for another's hold before it gives up; holders keep it for the
// milliseconds of a settings write, or for the length of one operation.
inline constexpr int kLiveLockWaitMs = 5000;

// The lock file: in the local data folder, or beside the live folder when the system names no
// local one. `liveFolder` is the live configuration folder's path.
std::string LiveLockPath(Platform& platform, const std::string& liveFolder);

// Takes the lock at `path` as Platform::LockFile does, except that a second hold in this process
// (an operation's settings write inside the operation, two windows' stores) shares the first
// instead of waiting for it: the lock file's own lock is per open file, so two holds of one
// process would otherwise wait on each other. The lock goes when the last hold does. For the one
// thread that runs the operations and the stores.
FsResult HoldLiveLock(Platform& platform, const std::string& path, int waitMs,
                      std::unique_ptr<HeldLock>& held);

// What the user is told when a step stopped, before any change, because it could not take the
// lock at `path`: another copy held it (`failed.busy`), or the lock file could not be used, with
// the system's reason. Without the lock two copies could interleave their changes, so no step
// goes on without it.
std::string LiveLockNotice(const std::string& path, const FsResult& failed);

// The live folder's lock as HoldLiveLock takes it, and with it this process's own hold on the
// history: the work that follows a step on another thread (its checksums) shares the lock file's
// lock with the window's thread, so the two keep out of each other's way here. Whatever changes
// an entry of the history holds this.
FsResult HoldHistory(Platform& platform, const std::string& path, int waitMs,
                     std::unique_ptr<HeldLock>& held);

}  // namespace tdv
