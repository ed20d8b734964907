// The operating-system services that the profile store and the settings file need. One
// implementation per operating system lives in src/platform; the build links exactly one.
// Tests wrap the native one to fail any single step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services.h"

namespace tdv {

// Outcome of one file-system step. A missing file is kept apart from other failures because
// several steps treat it as the normal case (a live file the companion never wrote).
struct FsResult {
  enum class Kind { Ok, NotFound, Failed };
  Kind kind = Kind::Ok;
  std::string reason;  // the system's own text for the error, empty on success

  bool ok() const { return kind == Kind::Ok; }
  bool failed() const { return kind == Kind::Failed; }
  static FsResult Success() { return {}; }
  static FsResult Missing(std::string why) { return {Kind::NotFound, std::move(why)}; }
  static FsResult Failure(std::string why) { return {Kind::Failed, std::move(why)}; }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The current user's roaming application-data folder, without a trailing separator; empty
  // when the system cannot tell.
  virtual std::string UserAppDataFolder() = 0;

  // Executable names of every process on the machine, as the system reports them (possibly with
  // folders in front). Reduction to the file name happens in the caller.
  virtual std::vector<std::string> RunningExecutableNames() = 0;

  // An existing folder; a link counts only when its target is a folder that can be reached.
  virtual bool FolderExists(const std::string& path) = 0;
  // An existing file that is not a folder; links are followed.
  virtual bool FileExists(const std::string& path) = 0;

  // Creates one folder; its parent must exist.
  virtual FsResult MakeFolder(const std::string& path) = 0;
  // Copies a file over another, replacing it. The target is replaced in one step: after a failure
  // it holds either its old bytes or nothing new at all, never a truncated copy. NotFound means
  // the source does not exist.
  virtual FsResult CopyOver(const std::string& from, const std::string& to) = 0;
  // Deletes one file. NotFound means there was nothing to delete.
  virtual FsResult RemoveFile(const std::string& path) = 0;
  // Removes a folder with everything below it, without a question, never following a link out of
  // the tree.
  virtual FsResult RemoveTree(const std::string& path) = 0;
};

// The implementation for the operating system this program was built for.
Platform& NativePlatform();

// The system shell, which opens documents and addresses with the programs associated with them.
ShellService& NativeShell();

// The separator that joins path names on this system.
extern const char kPathSeparator;

// The characters after the last of which a reported executable name holds its file name.
extern const std::string_view kExeNameSeparators;

}  // namespace tdv
