// Any bytes as the settings file: the parser must not crash, hang or run out of memory; what it
// writes must read back to the same file; and the lists a store reads and writes back survive.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "paths.h"
#include "settings.h"
#include "settings_encoding.h"

namespace {

using namespace tdv;

// A file system held in memory, so that the store's own rules run on the fuzzer's bytes and every
// step answers as a disk would: a file is there only once written, a folder only once made, and
// nothing is written into a folder that does not exist.
class MemoryPlatform final : public Platform {
 public:
  struct File {
    std::string bytes;
    std::int64_t time = 0;
  };
  std::map<std::string, File> files;
  std::set<std::string> folders{"/", "/fuzz"};

  std::string UserAppDataFolder() override { return "/fuzz/roaming"; }
  bool ProcessRunning(std::string_view) override { return false; }
  bool FolderExists(const std::string& path) override { return folders.contains(path); }
  bool FileExists(const std::string& path) override { return files.contains(path); }
  FsResult MakeFolder(const std::string& path) override {
    if (Taken(path)) return FsResult::Failure("File exists");
    if (!folders.contains(Parent(path))) return FsResult::Missing("No such file or directory");
    folders.insert(path);
    return FsResult::Success();
  }
  FsResult CopyOver(const std::string& from, const std::string& to) override {
    std::string bytes;
    if (FsResult read = ReadWholeFile(from, bytes); !read.ok()) {
      return read.On(FsResult::Side::Reading);
    }
    return Put(to, bytes).On(FsResult::Side::Writing);
  }
  FsResult RemoveFile(const std::string& path) override {
    if (folders.contains(path)) return FsResult::Failure("Is a directory");
    return files.erase(path) > 0 ? FsResult::Success() : FsResult::Missing("No such file");
  }
  FsResult RemoveTree(const std::string& path) override {
    files.erase(path);
    std::erase_if(files, [&](const auto& file) { return Below(file.first, path); });
    std::erase_if(folders,
                  [&](const std::string& folder) { return folder == path || Below(folder, path); });
    return FsResult::Success();
  }
  FsResult InspectFile(const std::string& path, FileFacts& facts) override {
    if (folders.contains(path)) return FsResult::Failure("Not a regular file but a folder");
    const auto it = files.find(path);
    if (it == files.end()) return FsResult::Missing("No such file or directory");
    facts.lastWriteMs = it->second.time;
    facts.readOnly = false;
    facts.size = it->second.bytes.size();
    return FsResult::Success();
  }
  FsResult ReadWholeFile(const std::string& path, std::string& bytes) override {
    FileFacts facts;
    if (FsResult there = InspectFile(path, facts); !there.ok()) return there;
    if (facts.size > static_cast<std::uint64_t>(kMaxWholeFileBytes)) {
      return FsResult::Failure("The file is too large");
    }
    bytes = files[path].bytes;
    return FsResult::Success();
  }
  FsResult OpenForReading(const std::string& path, std::unique_ptr<FileReader>& reader) override {
    std::string bytes;
    if (FsResult read = ReadWholeFile(path, bytes); !read.ok()) return read;
    reader = std::make_unique<MemoryReader>(std::move(bytes));
    return FsResult::Success();
  }
  FsResult MakeFolderChain(const std::string& path) override {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
      const std::string part = path.substr(0, slash);
      if (files.contains(part)) return FsResult::Failure("Not a directory");
      folders.insert(part);
      if (slash == std::string::npos) return FsResult::Success();
    }
  }
  FsResult ReplaceFileContents(const std::string& path, std::string_view bytes) override {
    return Put(path, bytes);
  }
  FsResult ReplaceOwnFile(const std::string& path, std::string_view bytes) override {
    return Put(path, bytes);
  }
  FsResult ReadOwnFile(const std::string& path, std::string& bytes) override {
    return ReadWholeFile(path, bytes);
  }
  FsResult CreateFileWithContents(const std::string& path, std::string_view bytes) override {
    if (Taken(path)) {
      FsResult failed = FsResult::Failure("File exists");
      failed.exists = true;
      return failed;
    }
    return Put(path, bytes);
  }
  // Nothing in memory is left half written.
  void RemoveStaleTemporaries(const std::string&) override {}
  std::string UserLocalDataFolder() override { return "/fuzz/local"; }
  FsResult KeepFile(const std::string& from, const std::string& to) override {
    if (Taken(to)) return FsResult::Failure("File exists");
    std::string bytes;
    if (FsResult read = ReadWholeFile(from, bytes); !read.ok()) return read;
    return Put(to, bytes);
  }
  FsResult MoveFile(const std::string& from, const std::string& to, bool replace) override {
    const auto it = files.find(from);
    if (it == files.end()) return FsResult::Missing("No such file");
    if ((!replace && Taken(to)) || folders.contains(to) || !folders.contains(Parent(to))) {
      return FsResult::Failure("Cannot move there");
    }
    File file = it->second;
    files.erase(it);
    files[to] = std::move(file);
    return FsResult::Success();
  }
  FsResult MoveFolder(const std::string& from, const std::string& to) override {
    if (!folders.contains(from)) return FsResult::Missing("No such folder");
    if (Taken(to) || !folders.contains(Parent(to))) return FsResult::Failure("Cannot move there");
    const auto renamed = [&](const std::string& name) { return to + name.substr(from.size()); };
    std::map<std::string, File> moved;
    std::erase_if(files, [&](const auto& file) {
      if (!Below(file.first, from)) return false;
      moved.emplace(renamed(file.first), file.second);
      return true;
    });
    files.merge(moved);
    std::set<std::string> movedFolders;
    std::erase_if(folders, [&](const std::string& folder) {
      if (folder != from && !Below(folder, from)) return false;
      movedFolders.insert(renamed(folder));
      return true;
    });
    folders.merge(movedFolders);
    return FsResult::Success();
  }
  FsResult ListFolder(const std::string& path, std::vector<FolderEntry>& entries) override {
    entries.clear();
    if (!folders.contains(path)) return FsResult::Missing("No such folder");
    const auto inside = [&](const std::string& name) {
      return Below(name, path) && name.find('/', path.size() + 1) == std::string::npos;
    };
    for (const auto& [name, file] : files) {
      if (inside(name)) entries.push_back({name.substr(path.size() + 1), false});
    }
    for (const std::string& folder : folders) {
      if (inside(folder)) entries.push_back({folder.substr(path.size() + 1), true});
    }
    return FsResult::Success();
  }
  // One process, one store at a time: the lock is always free.
  FsResult LockFile(const std::string&, int, std::unique_ptr<HeldLock>& held) override {
    held = std::make_unique<HeldLock>();
    return FsResult::Success();
  }

 private:
  class MemoryReader final : public FileReader {
   public:
    explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
    FsResult Read(char* buffer, std::size_t size, std::size_t& got) override {
      got = bytes_.copy(buffer, size, at_);
      at_ += got;
      return FsResult::Success();
    }

   private:
    std::string bytes_;
    std::size_t at_ = 0;
  };

  static std::string Parent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
  }
  static bool Below(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name.starts_with(folder) && name[folder.size()] == '/';
  }
  bool Taken(const std::string& path) const {
    return files.contains(path) || folders.contains(path);
  }
  // Every write moves the clock on, so that the store sees each one as a change.
  FsResult Put(const std::string& path, std::string_view bytes) {
    if (folders.contains(path)) return FsResult::Failure("Is a directory");
    if (!folders.contains(Parent(path))) return FsResult::Missing("No such file or directory");
    files[path] = {std::string(bytes), ++clock_};
    return FsResult::Success();
  }

  std::int64_t clock_ = 0;
};

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string once = IniDocument::Parse(DecodeSettingsBytes(bytes)).ToFileBytes();
  Check(once.starts_with(kUtf16LeMark));
  Check(IniDocument::Parse(DecodeSettingsBytes(once)).ToFileBytes() == once);

  MemoryPlatform platform;
  const PathBuilder paths(platform.UserAppDataFolder());
  platform.MakeFolderChain(paths.LiveFolder());
  const std::string file = paths.SettingsFile();
  platform.ReplaceFileContents(file, bytes);
  {
    SettingsStore store(platform);
    for (const SettingKey& key : kMainFormStoredProps) {
      if (key.type != SettingType::List) continue;
      const std::string path = SettingsStore::ConcatPaths({key.section, key.name});
      std::vector<std::string> list;
      const ListRead read = store.ReadStringList(path, list);
      Check(list.size() <= static_cast<std::size_t>(kMaxListCount));
      // A list longer than the limit is cut when read back; that is the limit's purpose.
      if (read == ListRead::Absent || list.size() + 1 >= kMaxListCount) continue;
      list.push_back("added");
      store.WriteStringList(path, list);
      std::vector<std::string> back;
      Check(store.ReadStringList(path, back) == ListRead::Read);
      Check(back == list);
    }
    store.ReadInteger(SettingsStore::ConcatPaths({kStyleIndexKey.section, kStyleIndexKey.name}),
                      -1);
  }
  // Content the store cannot decode is never written over without a copy kept of it.
  if (UndecodableSettingsBytes(bytes)) {
    std::string now, kept;
    platform.ReadWholeFile(file, now);
    platform.ReadWholeFile(file + ".unreadable-1", kept);
    Check(now == bytes || kept == bytes);
  }
  return 0;
}
