// The settings file "Dornvale.ini": the store through which the windows read and write it, and
// the report that tells the user what became of the file. Each window that lives for the whole run
// owns one store; the stores of a run, and those of other copies of the program on the same folder,
// share the file through its lock and by re-reading it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ini_document.h"
#include "list_change.h"
#include "live_lock.h"
#include "platform.h"
#include "services.h"
#include "settings_keys.h"

namespace tdv {

// How long a store waits for another copy's hold on the settings file before it gives up that
// write and tells the user; the holders keep it for the milliseconds of a read and a write.
inline constexpr int kSettingsLockWaitMs = kLiveLockWaitMs;

// Tells the user what became of the settings file: each of its notices at most once per run,
// naming the file and the reason. Both stores of a run share one, so a full disk shows one box,
// not one per window. It must outlive the stores, which write once more when they are released.
class SettingsWriteReport {
 public:
  explicit SettingsWriteReport(DialogService& dialogs) : dialogs_(dialogs) {}
  // A write failed; the store tries again with the next change.
  void Failed(const std::string& path, const std::string& reason);
  // The file cannot be used this run (not a regular file, too large, unreadable), so nothing the
  // run changes is kept. Found by the first read, before any window is there: told only once a
  // window is up (at the first Release).
  void Unusable(const std::string& path, const std::string& reason);
  // Content that could not be decoded was kept under another name before the file was written
  // anew. Told once a window is up, as Unusable.
  void KeptUndecodable(const std::string& path, const std::string& keptAs);
  bool told() const { return told_; }
  // The file and the reason of the first write that failed, or of the file found unusable, for
  // a run without a window to tell it in; empty when neither happened.
  const std::string& failure() const { return failure_; }

  // While held, a notice is told only when the hold ends: a window's first write comes before
  // the window appears, and a box must not stand on the screen without it.
  void Hold() { held_ = true; }
  void Release();

 private:
  void Tell(std::string text, bool afterFirstRelease);

  DialogService& dialogs_;
  bool told_ = false;
  bool toldUnusable_ = false;
  bool toldKept_ = false;
  bool held_ = false;
  bool released_ = false;
  std::vector<std::string> pending_;
  std::string failure_;
};

// How ReadStringList treated the list.
enum class ListRead {
  Absent,   // nothing stored under the path: the list was left as it was
  Read,     // the list now holds the stored entries
  Damaged,  // the stored "Count" is not a number: the list was emptied
};

// One store of the settings file, bound to "Tarnwick Kaleth/Dornvale.ini" below the user data
// folder. Before every read outside a batch it re-reads the file if it is missing or is not the
// one last read or written (another file, another size, or another last-write time to the
// nanosecond); a file that is, is never read again, also under the lock. Every change outside a
// batch writes the whole file at once; inside a batch the file is written when the outermost batch
// closes. A file with the read-only attribute, or one that exists but cannot be read, is never
// written during the run; the report tells the user of the latter. A file whose content cannot be
// decoded reads as empty, and is kept under another name before the first write replaces it.
//
// Other copies of the program may write the same file. Every write, and every batch from its
// opening to its close, holds the live configuration folder's lock and starts from the file's
// content read under it; the store then applies its own changes that are not in the file yet
// (every change since its last successful write) to that content, so that what another copy
// wrote stays. A missing file read under the lock leaves the store's copy as it was.
// A write whose lock stays taken for longer than the wait, or whose lock file cannot be used, is
// given up and told through the report like a failed write; its changes are applied again at the
// next write.
//
// Paths are names joined by backslashes: the last name is the key, everything before the last
// backslash the section (which may itself contain backslashes).
class SettingsStore {
 public:
  // The store does not touch the file before its first use or Reload().
  explicit SettingsStore(Platform& platform, SettingsWriteReport* report = nullptr);
  // Writes the in-memory copy once more, without looking at the file first (nothing when the
  // store never loaded, is read-only, or the file could not be read).
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The names joined by single backslashes; runs of backslashes become one, and backslashes at
  // either end are dropped.
  static std::string ConcatPaths(std::initializer_list<std::string_view> names);

  // The default when the key does not exist, 0 when its value is empty, otherwise the value as
  // a decimal integer; a value that is not one (or is out of range) also gives the default.
  int ReadInteger(std::string_view path, int defaultValue);
  // The default when the key does not exist, otherwise its value (possibly empty).
  std::string ReadString(std::string_view path, std::string_view defaultValue = {});
  bool ValueExists(std::string_view path);

  void WriteInteger(std::string_view path, int value);
  void WriteString(std::string_view path, std::string_view value);
  void DeleteValue(std::string_view path);

  // A list stored as the section path with keys "Item0" ... "Item<N-1>" and "Count" = N. A
  // missing "Item" key gives an empty entry. With no such section, no section below it and no
  // key of the path's own name, the list is left alone. A section without "Count" gives an empty
  // list, unless a key of the path's own name exists: its lines are the entries.
  ListRead ReadStringList(std::string_view path, std::vector<std::string>& list);
  // Writes the entries and "Count" and removes the "Item" keys the list no longer has, in one
  // batch.
  void WriteStringList(std::string_view path, const std::vector<std::string>& list);
  // Applies the change to the list the store holds (an empty one when nothing usable is stored)
  // and writes the result as WriteStringList does.
  void MergeStringList(std::string_view path, const ListChange& change);

  // Nestable: no reload happens inside a batch, and the file is written once when the outermost
  // batch closes (unless it holds what the store would write).
  void BeginUpdate();
  void EndUpdate();

  // Re-reads the file now, also inside a batch, unless it is the one last read or written.
  void Reload();
  // Writes the in-memory copy now, unless the file is read-only.
  void Flush();

  bool Loaded() const { return loaded_; }
  // Changes made since the last write that reached the file.
  bool HasUnwrittenChanges() const { return !unwritten_.empty(); }
  // The file carried the read-only attribute at the last reload, or could not be read this run.
  bool ReadOnly() const { return readOnly_ || unreadable_; }
  // Something stands at the file's name that cannot be read (a pipe, a folder, a file too large
  // to be a settings file): nothing of this run is kept, and the report has said why.
  bool Unusable() const { return unreadable_; }
  // The file's last-write time recorded at the last reload that found it.
  std::optional<std::int64_t> LastWriteMs() const { return lastWriteMs_; }
  int UpdateDepth() const { return depth_; }
  // The file's path, known after the first reload (empty when there is no user data folder). The
  // one place that works it out: the windows ask here.
  const std::string& FileName() const { return path_; }
  // The lock file that the copies on this live configuration folder share: in the local data
  // folder, or beside the live folder when the system names no local one. Known with FileName.
  const std::string& LockName() const { return lockPath_; }
  // How long a write waits for the lock; kSettingsLockWaitMs unless set.
  void SetLockWaitMs(int ms) { lockWaitMs_ = ms; }

 private:
  // A change of the store, kept until a write has put it in the file.
  struct Change {
    enum class Kind { Set, Erase, List, MergeList } kind;
    std::string section, key, value;
    std::vector<std::string> list;
    ListChange merge;
  };
  // Which file stands at the path, and as of when: while these are the same, so are its bytes.
  struct Stamp {
    std::uint64_t volume = 0, fileNumber = 0, size = 0;
    std::int64_t lastWriteNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const FileFacts& facts) {
    return {facts.volume, facts.fileNumber, facts.size, facts.lastWriteNs};
  }
  // The file is the one last read or written.
  bool FileUnchanged();
  void ReloadIfDue();
  // Re-reads the file and applies the changes not yet written; a missing file empties the copy
  // first unless keepWhenMissing.
  void ReadFile(bool keepWhenMissing);
  // Applies the change to the copy; the copy no longer holds the file's content when it changed
  // anything.
  void Apply(const Change& change);
  void Record(Change change);
  // Takes the lock and re-reads the file under it; fails, saying so, when the lock stayed taken
  // for the whole wait or its file could not be used.
  FsResult Lock();
  // Tells the user of a failed write of the file (or one it could not even start).
  void TellFailed(const std::string& where, const FsResult& result);
  // Takes the bytes just read as the in-memory copy.
  void TakeBytes(const std::string& bytes);
  // Marks the file unusable for the rest of the run and tells the user why.
  void GiveUp(const std::string& reason);
  // Keeps undecodable content as "Dornvale.ini.unreadable-<n>" before it is written over; a
  // failure means the file must stay as it is.
  FsResult KeepUndecodable();
  void WriteFile();
  // Puts the copy's bytes in the file unless it holds them already, and records them as its
  // bytes.
  FsResult ReplaceUnlessHeld();
  bool Writable() const { return !readOnly_ && !unreadable_; }
  // Takes the copy of another store of this thread that holds the file as it stands now, parsed
  // and unchanged, instead of reading and parsing it again.
  bool TakeFromAnotherStore(const Stamp& stamp);

  Platform& platform_;
  SettingsWriteReport* report_;
  IniDocument doc_;
  std::string folder_;  // the file's folder, made when it is missing
  std::string path_;
  bool loaded_ = false;
  bool readOnly_ = false;
  bool unreadable_ = false;  // sticks for the rest of the run
  // The file as last read held content that could not be decoded; the copy is empty.
  bool undecodable_ = false;
  std::optional<std::int64_t> lastWriteMs_;
  // The file's bytes as last read or written, and which file it was then: a write of the same
  // bytes over a file that has not changed since is left out. Every window writes the whole file
  // at each close and release, mostly unchanged, and each write is a durable replace with its
  // flushes.
  std::optional<std::string> fileBytes_;
  std::optional<Stamp> fileStamp_;
  // The copy is those bytes, parsed: nothing has changed it since, and the file was written as the
  // program writes it. Neither a read nor the bytes of a write are needed then.
  bool copyIsFile_ = false;
  // No file stood at the path at the last read.
  bool fileMissing_ = false;
  int depth_ = 0;
  std::string lockPath_;
  int lockWaitMs_ = kSettingsLockWaitMs;
  std::unique_ptr<HeldLock> lock_;
  bool unlockedBatch_ = false;
  std::vector<Change> unwritten_;
};

}  // namespace tdv
