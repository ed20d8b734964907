// The operating-system services that the profile store and the settings file need. One
// implementation per operating system lives in src/platform (native.h hands it out); the build
// links exactly one, and core never asks for it. Tests wrap the native one to fail any single
// step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services.h"

namespace tdv {

// Outcome of one file-system step. A missing file is kept apart from other failures because
// several steps treat it as the normal case (a live file the companion never wrote).
struct FsResult {
  enum class Kind { Ok, NotFound, Failed };
  // Which end of a copy went wrong, so that the user is told the right file. Steps that work on
  // one file leave it Unknown.
  enum class Side { Unknown, Reading, Writing };
  Kind kind = Kind::Ok;
  std::string reason;  // the system's own text for the error, empty on success
  Side side = Side::Unknown;
  bool otherVolume = false;  // MoveFolder only: the names lie on different volumes
  bool exists = false;       // CreateFileWithContents only: something stands at the name
  bool busy = false;         // LockFile only: another holder kept the lock for the whole wait

  bool ok() const { return kind == Kind::Ok; }
  bool failed() const { return kind == Kind::Failed; }
  static FsResult Success() { return {}; }
  static FsResult Missing(std::string why) { return {Kind::NotFound, std::move(why)}; }
  static FsResult Failure(std::string why) { return {Kind::Failed, std::move(why)}; }
  FsResult& On(Side where) {
    side = where;
    return *this;
  }
};

// A settings file of this program holds kilobytes. Anything beyond this is not one, and reading
// it whole would only cost the memory and the time.
inline constexpr std::int64_t kMaxWholeFileBytes = std::int64_t{64} << 20;

// What the platform puts between a file's name and the six letters or digits of a temporary file
// it writes beside it (see ReplaceFileContents).
inline constexpr std::string_view kTemporaryMark = ".tdv-";

// What the settings file needs to know of a file before it reads or writes it.
struct FileFacts {
  // The last write in whole milliseconds since 1970-01-01 UTC, finer parts dropped. The store only
  // compares it for equality with an earlier value, so any fixed epoch would do, but every
  // implementation uses this one so that values can be compared in tests.
  std::int64_t lastWriteMs = 0;
  // The same time to the file system's own precision, in nanoseconds since the same epoch: a
  // rewrite within one millisecond tells apart from the file as it was.
  std::int64_t lastWriteNs = 0;
  // The file carries the read-only attribute. Windows: FILE_ATTRIBUTE_READONLY. POSIX: the
  // owner's write bit is clear in the mode. Taken from the file itself, never from a test of
  // access rights, so it holds for an administrator or root as well.
  bool readOnly = false;
  // Size in bytes.
  std::uint64_t size = 0;
  // Which file it is: two names with the same volume and file number, both not 0, are one file
  // (hard links of each other). POSIX: st_dev and st_ino; Windows: the volume's serial number and
  // the file index.
  std::uint64_t volume = 0;
  std::uint64_t fileNumber = 0;

  bool SameFileAs(const FileFacts& other) const {
    return fileNumber != 0 && volume == other.volume && fileNumber == other.fileNumber;
  }
};

// A lock held by this copy of the program; destroying it lets the next holder in.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

// A regular file open for reading, front to back, in pieces of the reader's choosing.
class FileReader {
 public:
  virtual ~FileReader() = default;
  // Reads up to `size` bytes; `got` is 0 at the end of the file. A piece may be shorter than
  // asked for before the end.
  virtual FsResult Read(char* buffer, std::size_t size, std::size_t& got) = 0;
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool folder = false;  // a folder (a link to one counts), else a file or anything else
};

class Platform {
 public:
  virtual ~Platform() = default;

  // The current user's roaming application-data folder, without a trailing separator; empty
  // when the system cannot tell.
  virtual std::string UserAppDataFolder() = 0;

  // Some process on the machine runs an executable file of exactly this name (letter case
  // matters; folders the system reports in front of the name do not count). The walk over the
  // processes ends at the first one found.
  virtual bool ProcessRunning(std::string_view fileName) = 0;

  // An existing folder; a link counts only when its target is a folder that can be reached.
  virtual bool FolderExists(const std::string& path) = 0;
  // An existing file that is not a folder; links are followed.
  virtual bool FileExists(const std::string& path) = 0;

  // Creates one folder; its parent must exist. The new folder's entry is durable on return.
  virtual FsResult MakeFolder(const std::string& path) = 0;
  // Copies a file over another, replacing it. The target is replaced in one step: after a failure
  // it holds either its old bytes or nothing new at all, never a truncated copy. NotFound means
  // the source does not exist. Only a regular file is copied (a link to one is followed); a pipe,
  // a device or anything else fails at once, without waiting on it. A target that is a link
  // stays one: its final target is replaced, beside itself, as ReplaceFileContents does; a target
  // that is not a regular file (a pipe, a device) is never replaced, which fails on the writing
  // side. The failure says whether the source could not be read or the target not written. The
  // bytes and the folder entry are durable on success. Leftovers of an interrupted earlier copy to
  // the same target are removed first (see RemoveStaleTemporaries).
  virtual FsResult CopyOver(const std::string& from, const std::string& to) = 0;
  // Deletes one file, and the leftovers of interrupted writes to it. A link is deleted itself,
  // never its target; a pipe, a device or a folder is left where it is, which fails. NotFound
  // means there was nothing to delete.
  virtual FsResult RemoveFile(const std::string& path) = 0;
  // Removes a folder with everything below it, without a question, never following a link out of
  // the tree.
  virtual FsResult RemoveTree(const std::string& path) = 0;

  // --- The settings file ---
  // Every path below is a file path; links are followed to their final target.

  // Last write and read-only attribute of a file. NotFound: there is no such file (this includes
  // a link whose target is missing and a missing folder on the way). Failed: something is there
  // but cannot be examined or is not a regular file (a folder that cannot be searched, a folder,
  // a pipe or a device by that name); the store then treats the file as unreadable.
  virtual FsResult InspectFile(const std::string& path, FileFacts& facts) = 0;

  // All bytes of a regular file, read to its end (not trusting a size reported beforehand).
  // NotFound: no such file. Failed: it exists but is not a regular file, is larger than
  // kMaxWholeFileBytes, or could not be opened or read through; bytes is then unspecified.
  // Nothing here waits on a pipe or a device.
  virtual FsResult ReadWholeFile(const std::string& path, std::string& bytes) = 0;

  // Opens a regular file of any size for reading through a FileReader (links are followed).
  // NotFound: no such file. Failed: it exists but is not a regular file (nothing here waits on a
  // pipe or a device) or cannot be opened. A reader may be used on another thread than the one
  // that opened it.
  virtual FsResult OpenForReading(const std::string& path, std::unique_ptr<FileReader>& reader) = 0;

  // Creates a folder and every missing folder above it. Succeeds when the folder already exists;
  // fails when a part of the path is a file or cannot be created.
  virtual FsResult MakeFolderChain(const std::string& path) = 0;

  // Puts new content in place of a file's content in one step, so that after a crash, a power
  // loss or a full disk the file holds either all of its old bytes or all of the new ones:
  //  - a link is followed to its final target (also a target that does not exist yet); the work
  //    happens beside that target, and the link itself stays a link; a target that exists and
  //    is not a regular file (a device, a pipe) is never replaced: that fails;
  //  - the bytes go to a new temporary file in the target's folder, named target file name +
  //    ".tdv-" + six letters or digits, created exclusively (never an existing file) and not
  //    inherited by child processes; every write is checked; the data is made durable
  //    (fsync, FlushFileBuffers) before the next step; the file stays locked against
  //    RemoveStaleTemporaries of other copies of the program until it has its final name;
  //  - the temporary file takes the old file's permissions (attributes on Windows); a new file
  //    gets the ones a newly created file of the user gets;
  //  - it is renamed over the target in one step, and the folder entry is made durable;
  //  - on any failure the temporary file is removed and the target keeps its old bytes.
  // The target's folder must exist. A failure carries the system's reason.
  virtual FsResult ReplaceFileContents(const std::string& path, std::string_view bytes) = 0;

  // ReplaceFileContents for the program's own files (the history's counter and manifests), which
  // nothing else has a reason to link: a link at `path` is never followed, and whatever stands
  // there that is not a regular file (a link, a folder, a pipe, a device) fails with Failed and
  // nothing is written anywhere. A regular file there is replaced as ReplaceFileContents does:
  // temporary file beside it, data flushed, renamed over it in one step, folder entry flushed.
  virtual FsResult ReplaceOwnFile(const std::string& path, std::string_view bytes) = 0;

  // ReadWholeFile for the program's own files: a link at `path` is never followed. NotFound:
  // nothing stands there. Failed: a link, anything else that is not a regular file, a file larger
  // than kMaxWholeFileBytes, or one that could not be read through.
  virtual FsResult ReadOwnFile(const std::string& path, std::string& bytes) = 0;

  // Makes a new file holding the bytes, for content with nothing to lose: nothing is flushed, so
  // after a power loss the file may be missing, empty or short. Created exclusively: where
  // anything stands at the path (a file, a link, also one whose target is missing) this fails with
  // `exists` set and writes nothing; a write that fails removes the new file again. The folder
  // must exist.
  virtual FsResult CreateFileWithContents(const std::string& path, std::string_view bytes) = 0;

  // Removes the temporary files that an interrupted ReplaceFileContents or CopyOver of this path
  // left beside the path or beside its final target (the naming above): only regular files, and
  // only those that no running copy of the program is still writing. Nothing is reported: a
  // leftover is only untidy.
  virtual void RemoveStaleTemporaries(const std::string& path) = 0;

  // --- Earlier configurations ---

  // The current user's local (not roaming) application-data folder, without a trailing
  // separator; empty when the system cannot tell.
  virtual std::string UserLocalDataFolder() = 0;

  // Makes a new file at `to` that holds what `from` holds now, without copying where the system
  // allows: a hard link when both lie on one volume, a copy (made in one step, as CopyOver does)
  // where they do not or the volume has no links. Nothing may stand at `to`. NotFound means the
  // source does not exist, or is not a regular file (a pipe, a device), which holds nothing to
  // keep. The two names may share their bytes afterwards, so the caller must never let anything
  // write into either of them in place.
  virtual FsResult KeepFile(const std::string& from, const std::string& to) = 0;

  // Gives a folder a new name in one step, with everything in it, and makes both folders'
  // entries durable. Nothing may stand at `to`. NotFound: no folder at `from`. Kind::Failed with
  // `otherVolume` set: the two names lie on different volumes, where a move would be a copy;
  // nothing was changed then.
  virtual FsResult MoveFolder(const std::string& from, const std::string& to) = 0;

  // Gives a file a new name in one step and makes both folders' entries durable: how the history
  // keeps a file that the step replaces or deletes anyway, whatever its size, and how it puts one
  // back. Something may stand at `to` only with `replace`, and only a regular file. NotFound:
  // nothing at `from`. Kind::Failed with `otherVolume` set, and nothing changed, where a move
  // would not keep the file apart from what stays: the names lie on different volumes, `from` is
  // not a regular file of one name (a symbolic link, a file with a second hard link, which a write
  // under the other name would reach), or `to` is not a regular file; the caller copies then.
  virtual FsResult MoveFile(const std::string& from, const std::string& to, bool replace) = 0;

  // The entries of a folder, without "." and "..", in no particular order. NotFound: no such
  // folder.
  virtual FsResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries) = 0;

  // --- Copies of the program on one live configuration folder ---

  // Takes the exclusive lock that copies of this program hold on the lock file at `path`
  // (flock on POSIX, LockFileEx on Windows), waiting up to `waitMs` milliseconds for another
  // holder to let go. The file and its missing folders are created; the file is never removed,
  // and it holds nothing: the lock goes with the holder, also when its process dies. The lock
  // file is the program's own: a link at its name is never followed (so nothing is made where a
  // dangling one points), and whatever stands there that is not a regular file (a folder, a pipe,
  // a device) is refused without waiting on it. Failed with `busy` set: another holder kept it
  // for the whole wait. Failed otherwise: the lock file cannot be made, opened or locked, so
  // there is nothing to share the lock through and the caller must not go on.
  virtual FsResult LockFile(const std::string& path, int waitMs,
                            std::unique_ptr<HeldLock>& held) = 0;
};

// The separator that joins path names on this system. These three are the core's own path rules,
// defined in the file that the build picks for the system (native_paths_*.cpp).
extern const char kPathSeparator;

// The characters after the last of which a reported executable name holds its file name.
extern const std::string_view kExeNameSeparators;

// Whether the system runs the companions in Wine prefixes, which --wine-prefix picks.
extern const bool kHasWinePrefixes;

}  // namespace tdv
