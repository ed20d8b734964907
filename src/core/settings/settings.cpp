#include "settings.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "live_lock.h"
#include "paths.h"
#include "settings_encoding.h"
#include "text.h"

namespace tdv {
namespace {

// Section and key of a path: the key is the last name.
std::pair<std::string, std::string> SplitPath(std::string_view path) {
  std::string whole = SettingsStore::ConcatPaths({path});
  const auto slash = whole.rfind('\\');
  if (slash == std::string::npos) return {std::string(), std::move(whole)};
  return {whole.substr(0, slash), whole.substr(slash + 1)};
}

// A value as a list's text: one entry per line, no entry after a final line break.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

// The bytes are the text in UTF-16LE after its mark, unit for unit: the text was decoded from
// them without a replacement, so encoding it again gives them back.
bool EncodesAsUtf16Le(std::string_view bytes, std::string_view text) {
  if (!bytes.starts_with(kUtf16LeMark)) return false;
  const std::size_t encoded = bytes.size() - kUtf16LeMark.size();
  // Mostly plain ASCII, a unit for every byte of the text: one pass that the compiler widens.
  unsigned outside = 0;
  for (char c : text) outside |= static_cast<unsigned char>(c);
  if ((outside & 0x80u) == 0) return encoded == 2 * text.size();
  if (text.find("\xEF\xBF\xBD") != std::string_view::npos) return false;  // U+FFFD
  std::size_t units = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0u) != 0x80u) ++units;
    if ((byte & 0xF8u) == 0xF0u) ++units;  // beyond the first plane: a surrogate pair
  }
  return encoded == 2 * units;
}

// The list below a section, as ReadStringList gives it; the list is emptied unless Absent.
ListRead ReadList(const IniDocument& doc, const std::string& section,
                  std::vector<std::string>& list) {
  const auto [parent, ownName] = SplitPath(section);
  const std::string* own = doc.Find(parent, ownName);
  if (own == nullptr && !doc.HasSection(section) && !doc.HasSectionBelow(section)) {
    return ListRead::Absent;
  }
  list.clear();
  if (const std::string* count = doc.Find(section, kListCountKey)) {
    const std::optional<int> stored = count->empty() ? 0 : ParseDecimal(*count);
    if (!stored) return ListRead::Damaged;
    std::int64_t n = *stored;
    if (n > kMaxListCount) n = static_cast<std::int64_t>(doc.ItemsEnd(section));
    n = std::max<std::int64_t>(n, 0);
    list.reserve(static_cast<std::size_t>(n));
    doc.ReadItems(section, static_cast<std::size_t>(n), list);
  } else if (own != nullptr) {
    list = SplitLines(*own);
  }
  return ListRead::Read;
}

// The stores alive in this process: the main window and the Options window each keep one of the
// same file, and the second need not parse what the first has parsed already.
struct LiveStore {
  SettingsStore* store;
  std::thread::id thread;
};
std::mutex liveStoresMutex;
std::vector<LiveStore> liveStores;

}  // namespace

// ---------------------------------------------------------------------------------------------
// SettingsWriteReport

void SettingsWriteReport::Failed(const std::string& path, const std::string& reason) {
  if (failure_.empty()) failure_ = path + "\n    " + reason;
  if (std::exchange(told_, true)) return;
  Tell(
      "The settings could not be saved; the program tries again with the next "
      "change.\n\n" +
          path + "\n    " + reason,
      false);
}

void SettingsWriteReport::Unusable(const std::string& path, const std::string& reason) {
  if (failure_.empty()) failure_ = path + "\n    " + reason;
  if (std::exchange(toldUnusable_, true)) return;
  Tell("The settings file cannot be used, so the changes made in this run will not be kept.\n\n" +
           path + "\n    " + reason,
       true);
}

void SettingsWriteReport::KeptUndecodable(const std::string& path, const std::string& keptAs) {
  if (std::exchange(toldKept_, true)) return;
  Tell("The settings file held content that could not be read as text. It was kept as\n\n" +
           keptAs + "\n\nand new settings were written to\n\n" + path,
       true);
}

void SettingsWriteReport::Tell(std::string text, bool afterFirstRelease) {
  if (held_ || (afterFirstRelease && !released_)) {
    pending_.push_back(std::move(text));
  } else {
    dialogs_.Notice(text);
  }
}

void SettingsWriteReport::Release() {
  held_ = false;
  released_ = true;
  for (const std::string& text : std::exchange(pending_, {})) dialogs_.Notice(text);
}

// ---------------------------------------------------------------------------------------------
// SettingsStore

SettingsStore::SettingsStore(Platform& platform, SettingsWriteReport* report)
    : platform_(platform), report_(report) {
  const std::lock_guard hold(liveStoresMutex);
  liveStores.push_back({this, std::this_thread::get_id()});
}

SettingsStore::~SettingsStore() {
  WriteFile();
  const std::lock_guard hold(liveStoresMutex);
  std::erase_if(liveStores, [this](const LiveStore& live) { return live.store == this; });
}

bool SettingsStore::TakeFromAnotherStore(const Stamp& stamp) {
  // A file rewritten in place within the clock's step keeps its stamp: only one that has stood
  // for a while is taken as the other store's, as a store takes its own (a second read costs
  // little next to the copy's being wrong).
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(stamp.lastWriteNs)));
  if (std::chrono::system_clock::now() - written < std::chrono::seconds(2)) return false;
  const std::lock_guard hold(liveStoresMutex);
  for (const LiveStore& live : liveStores) {
    const SettingsStore& other = *live.store;
    if (&other == this || live.thread != std::this_thread::get_id() || other.path_ != path_ ||
        other.fileStamp_ != stamp || !other.copyIsFile_ || !other.unwritten_.empty()) {
      continue;
    }
    doc_ = other.doc_;
    fileBytes_ = other.fileBytes_;
    return true;
  }
  return false;
}

std::string SettingsStore::ConcatPaths(std::initializer_list<std::string_view> names) {
  std::string path;
  std::size_t size = 0;
  for (std::string_view name : names) size += name.size() + 1;
  path.reserve(size);
  // Every name between backslashes, each followed by one; the last one is dropped at the end.
  for (std::string_view name : names) {
    for (std::size_t pos = 0; pos < name.size();) {
      std::size_t end = name.find('\\', pos);
      if (end == std::string_view::npos) end = name.size();
      if (end > pos) {
        path.append(name.substr(pos, end - pos));
        path += '\\';
      }
      pos = end + 1;
    }
  }
  if (!path.empty()) path.pop_back();
  return path;
}

bool SettingsStore::FileUnchanged() {
  FileFacts facts;
  return fileStamp_ && platform_.InspectFile(path_, facts).ok() && StampOf(facts) == *fileStamp_;
}

void SettingsStore::ReloadIfDue() {
  if (depth_ > 0) return;
  if (loaded_ && !path_.empty() && FileUnchanged()) return;
  Reload();
}

void SettingsStore::Reload() {
  ReadFile(false);
}

void SettingsStore::ReadFile(bool keepWhenMissing) {
  if (!loaded_) {
    const std::string base = platform_.UserAppDataFolder();
    if (!base.empty()) {
      const PathBuilder paths(base);
      folder_ = paths.LiveFolder();
      path_ = paths.SettingsFile();
      lockPath_ = LiveLockPath(platform_, folder_);
      platform_.RemoveStaleTemporaries(path_);
    }
  }
  const bool first = !loaded_;
  loaded_ = true;
  auto startOver = [this](IniDocument doc) {
    doc_ = std::move(doc);
    copyIsFile_ = false;
    for (const Change& change : unwritten_) Apply(change);
  };
  if (path_.empty()) {
    readOnly_ = false;
    startOver(IniDocument());
    return;
  }
  FileFacts facts;
  const FsResult inspected = platform_.InspectFile(path_, facts);
  // The same file as last read or written: the copy is its content with the changes not yet
  // written applied, exactly what reading it again would give.
  if (!first && inspected.ok() && fileStamp_ == StampOf(facts)) {
    if (!unreadable_) readOnly_ = facts.readOnly;
    return;
  }
  FsResult found = inspected;
  std::string bytes;
  const bool taken = found.ok() && TakeFromAnotherStore(StampOf(facts));
  if (found.ok() && !taken) found = platform_.ReadWholeFile(path_, bytes);
  switch (found.kind) {
    case FsResult::Kind::Ok:
      readOnly_ = facts.readOnly;
      lastWriteMs_ = facts.lastWriteMs;
      fileStamp_ = StampOf(facts);
      fileMissing_ = false;
      if (taken) {
        undecodable_ = false;
        copyIsFile_ = true;
      } else {
        // Undecodable content reads as empty.
        doc_ = IniDocument();
        TakeBytes(bytes);
        fileBytes_ = std::move(bytes);
      }
      for (const Change& change : unwritten_) Apply(change);
      break;
    case FsResult::Kind::NotFound:
      fileBytes_.reset();
      fileStamp_.reset();
      copyIsFile_ = false;
      fileMissing_ = true;
      readOnly_ = false;
      undecodable_ = false;
      if (first || !keepWhenMissing) startOver(IniDocument());
      break;
    case FsResult::Kind::Failed:
      fileBytes_.reset();
      fileStamp_.reset();
      fileMissing_ = false;
      // Something is there that cannot be read. Writing the empty copy over it would replace the
      // user's settings by nothing because of a passing error, so this run never writes.
      if (inspected.ok()) {
        lastWriteMs_ = facts.lastWriteMs;
        // Read again it would fail again: the file is never written this run anyway.
        fileStamp_ = StampOf(facts);
      }
      GiveUp(found.reason);
      startOver(IniDocument());
      break;
  }
}

void SettingsStore::Apply(const Change& change) {
  bool changed = false;
  switch (change.kind) {
    case Change::Kind::Set:
      changed = doc_.Set(change.section, change.key, change.value);
      break;
    case Change::Kind::Erase:
      changed = doc_.Erase(change.section, change.key);
      break;
    case Change::Kind::List:
    case Change::Kind::MergeList: {
      std::vector<std::string> merged;
      const std::vector<std::string>* list = &change.list;
      if (change.kind == Change::Kind::MergeList) {
        ReadList(doc_, change.section, merged);
        change.merge.ApplyTo(merged);
        list = &merged;
      }
      // A damaged "Count" costs no more than the section's size: only "Item" keys that exist
      // are looked at.
      std::int64_t old = 0;
      if (const std::string* count = doc_.Find(change.section, kListCountKey)) {
        old = count->empty() ? 0 : ParseDecimal(*count).value_or(0);
      }
      changed = doc_.SetItems(change.section, *list, old);
      changed |= doc_.Set(change.section, kListCountKey, std::to_string(list->size()));
      break;
    }
  }
  if (changed) copyIsFile_ = false;
}

void SettingsStore::Record(Change change) {
  Apply(change);
  unwritten_.push_back(std::move(change));
  if (depth_ == 0) WriteFile();
}

FsResult SettingsStore::Lock() {
  if (lock_ || path_.empty()) return FsResult::Success();
  const FsResult locked = HoldLiveLock(platform_, lockPath_, lockWaitMs_, lock_);
  if (locked.busy) {
    const std::string wait = lockWaitMs_ % 1000 == 0
                                 ? std::to_string(lockWaitMs_ / 1000) + " seconds"
                                 : std::to_string(lockWaitMs_) + " ms";
    return FsResult::Failure("Another copy of the program has held the lock on it for more than " +
                             wait + " (" + lockPath_ + "): " + locked.reason);
  }
  // Without the lock another copy's write could come between the read and the write, and one of
  // the two would be lost: nothing is written then.
  if (!locked.ok()) {
    return FsResult::Failure("Its lock file could not be used (" + lockPath_ +
                             "): " + locked.reason);
  }
  ReadFile(true);
  return FsResult::Success();
}

void SettingsStore::TellFailed(const std::string& where, const FsResult& result) {
  if (!result.ok() && report_ != nullptr) report_->Failed(where, result.reason);
}

void SettingsStore::TakeBytes(const std::string& bytes) {
  undecodable_ = UndecodableSettingsBytes(bytes);
  copyIsFile_ = false;
  if (undecodable_) return;
  const std::string text = DecodeSettingsBytes(bytes);
  doc_ = IniDocument::Parse(text);
  // Files the program wrote itself come back as they were; anything else (another encoding,
  // blanks, comments, repeated keys) is written anew as the program writes it.
  copyIsFile_ = EncodesAsUtf16Le(bytes, text) && doc_.WritesAs(text);
}

void SettingsStore::GiveUp(const std::string& reason) {
  if (!std::exchange(unreadable_, true) && report_ != nullptr) report_->Unusable(path_, reason);
}

FsResult SettingsStore::KeepUndecodable() {
  // The other store of the run may have kept it and written the file since.
  std::string bytes;
  const FsResult read = platform_.ReadWholeFile(path_, bytes);
  if (read.kind == FsResult::Kind::NotFound || (read.ok() && !UndecodableSettingsBytes(bytes))) {
    undecodable_ = false;
    return FsResult::Success();
  }
  if (!read.ok()) return read;
  const std::string base = path_ + ".unreadable-";
  // Every name that is taken costs a look at the disk; past this many kept files something else
  // is wrong (a folder where every name exists), and the file is left alone rather than searched
  // for ever.
  constexpr int kMostKept = 100;
  for (int n = 1; n <= kMostKept; ++n) {
    const std::string kept = base + std::to_string(n);
    if (platform_.FileExists(kept) || platform_.FolderExists(kept)) continue;
    const FsResult result = platform_.KeepFile(path_, kept);
    if (!result.ok()) {
      return FsResult::Failure("Its content could not be read as text, and keeping it as " + kept +
                               " failed: " + result.reason);
    }
    undecodable_ = false;
    if (report_ != nullptr) report_->KeptUndecodable(path_, kept);
    return FsResult::Success();
  }
  return FsResult::Failure("Its content could not be read as text, and it could not be kept: " +
                           base + "1 to " + std::to_string(kMostKept) +
                           " are taken already. Move them away to let the program write it.");
}

FsResult SettingsStore::ReplaceUnlessHeld() {
  if (copyIsFile_ && FileUnchanged()) return FsResult::Success();
  std::string bytes = doc_.ToFileBytes();
  if (fileBytes_ == bytes && FileUnchanged()) {
    copyIsFile_ = true;
    return FsResult::Success();
  }
  // The first window of a new user writes a file that holds the mark alone where there was none:
  // it has nothing to lose, so it is made without the flushes of a durable replace, which would
  // hold that window back. Should something stand at the name after all (a link, or a file made
  // since the read), the replace deals with it as with any other file.
  const bool fresh = fileMissing_ && bytes == kUtf16LeMark;
  FsResult result = fresh ? platform_.CreateFileWithContents(path_, bytes) : FsResult::Success();
  if (!fresh || result.exists) result = platform_.ReplaceFileContents(path_, bytes);
  fileBytes_.reset();
  fileStamp_.reset();
  copyIsFile_ = false;
  fileMissing_ = false;
  FileFacts facts;
  if (result.ok() && platform_.InspectFile(path_, facts).ok()) {
    fileBytes_ = std::move(bytes);
    fileStamp_ = StampOf(facts);
    copyIsFile_ = true;
  }
  return result;
}

void SettingsStore::WriteFile() {
  if (!loaded_ || !Writable()) return;
  if (path_.empty()) {
    // Without a folder no later write can succeed either; the copy is the file's, as ever.
    unwritten_.clear();
    TellFailed(std::string(kLiveFolderName) + kPathSeparator + std::string(kSettingsFileName),
               FsResult::Failure("The user data folder is not known."));
    return;
  }
  const bool ownLock = !lock_;
  // With nothing of its own to add and the file as last read or written, the copy read again
  // under the lock would give the file's own bytes: there is nothing to write, nor to lock for.
  // Every window's store passes here at its release.
  if (ownLock && unwritten_.empty() && !undecodable_ && copyIsFile_ && FileUnchanged()) return;
  FsResult result = ownLock ? Lock() : FsResult::Success();
  // Read again under the lock, the file may have turned out read-only or unreadable.
  if (result.ok() && Writable()) {
    result = platform_.MakeFolderChain(folder_);
    if (result.ok() && undecodable_) {
      if (const FsResult kept = KeepUndecodable(); !kept.ok()) {
        // The file stays as it is for the rest of the run, and the user is told why.
        GiveUp(kept.reason);
        if (ownLock) lock_.reset();
        return;
      }
    }
    if (result.ok()) result = ReplaceUnlessHeld();
    if (result.ok()) unwritten_.clear();
  }
  if (ownLock) lock_.reset();
  TellFailed(path_, result);
}

int SettingsStore::ReadInteger(std::string_view path, int defaultValue) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  const std::string* value = doc_.Find(section, key);
  if (value == nullptr) return defaultValue;
  if (value->empty()) return 0;
  return ParseDecimal(*value).value_or(defaultValue);
}

std::string SettingsStore::ReadString(std::string_view path, std::string_view defaultValue) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  const std::string* value = doc_.Find(section, key);
  return value == nullptr ? std::string(defaultValue) : *value;
}

bool SettingsStore::ValueExists(std::string_view path) {
  ReloadIfDue();
  const auto [section, key] = SplitPath(path);
  return doc_.Find(section, key) != nullptr;
}

void SettingsStore::WriteInteger(std::string_view path, int value) {
  WriteString(path, std::to_string(value));
}

void SettingsStore::WriteString(std::string_view path, std::string_view value) {
  ReloadIfDue();
  if (!Writable()) return;
  auto [section, key] = SplitPath(path);
  Record({Change::Kind::Set, std::move(section), std::move(key), std::string(value), {}, {}});
}

void SettingsStore::DeleteValue(std::string_view path) {
  ReloadIfDue();
  if (!Writable()) return;
  auto [section, key] = SplitPath(path);
  Record({Change::Kind::Erase, std::move(section), std::move(key), {}, {}, {}});
}

ListRead SettingsStore::ReadStringList(std::string_view path, std::vector<std::string>& list) {
  ReloadIfDue();
  return ReadList(doc_, ConcatPaths({path}), list);
}

void SettingsStore::WriteStringList(std::string_view path, const std::vector<std::string>& list) {
  ReloadIfDue();
  if (!Writable()) return;
  Record({Change::Kind::List, ConcatPaths({path}), {}, {}, list, {}});
}

void SettingsStore::MergeStringList(std::string_view path, const ListChange& change) {
  ReloadIfDue();
  if (!Writable()) return;
  Record({Change::Kind::MergeList, ConcatPaths({path}), {}, {}, {}, change});
}

void SettingsStore::BeginUpdate() {
  if (depth_ == 0) {
    if (!loaded_) Reload();
    // A batch whose lock stayed taken reads as a single change would and writes nothing: its
    // changes wait for the next write, which asks for the lock again.
    const FsResult locked = Writable() ? Lock() : FsResult::Success();
    TellFailed(path_, locked);
    unlockedBatch_ = !locked.ok();
    if (unlockedBatch_ || !Writable()) ReloadIfDue();
  }
  ++depth_;
}

void SettingsStore::EndUpdate() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  if (!unlockedBatch_) WriteFile();
  lock_.reset();
}

void SettingsStore::Flush() {
  WriteFile();
}

}  // namespace tdv
