// Any bytes as the settings file: the parser must not crash, hang or run out of memory; what it
// writes must read back to the same file; and the lists a store reads and writes back survive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "settings_encoding.h"

namespace {

using namespace tdv;

// A settings file held in memory, so that the store's own rules run on the fuzzer's bytes.
class MemoryPlatform final : public Platform {
 public:
  std::string file;
  std::int64_t time = 1;

  std::string UserAppDataFolder() override { return "/fuzz"; }
  bool ProcessRunning(std::string_view) override { return false; }
  bool FolderExists(const std::string&) override { return true; }
  bool FileExists(const std::string&) override { return true; }
  FsResult MakeFolder(const std::string&) override { return FsResult::Success(); }
  FsResult CopyOver(const std::string&, const std::string&) override { return FsResult::Success(); }
  FsResult RemoveFile(const std::string&) override { return FsResult::Success(); }
  FsResult RemoveTree(const std::string&) override { return FsResult::Success(); }
  FsResult InspectFile(const std::string&, FileFacts& facts) override {
    facts.lastWriteMs = time;
    facts.readOnly = false;
    return FsResult::Success();
  }
  FsResult ReadWholeFile(const std::string&, std::string& bytes) override {
    bytes = file;
    return FsResult::Success();
  }
  FsResult OpenForReading(const std::string&, std::unique_ptr<FileReader>&) override {
    return FsResult::Failure("not kept");
  }
  FsResult MakeFolderChain(const std::string&) override { return FsResult::Success(); }
  FsResult ReplaceFileContents(const std::string&, std::string_view bytes) override {
    file = bytes;
    ++time;
    return FsResult::Success();
  }
  // The file in memory always exists.
  FsResult CreateFileWithContents(const std::string&, std::string_view) override {
    FsResult failed = FsResult::Failure("the file exists");
    failed.exists = true;
    return failed;
  }
  void RemoveStaleTemporaries(const std::string&) override {}
  std::string UserLocalDataFolder() override { return "/fuzz-local"; }
  FsResult KeepFile(const std::string&, const std::string&) override { return FsResult::Success(); }
  FsResult MoveFolder(const std::string&, const std::string&) override {
    return FsResult::Failure("no folders");
  }
  FsResult ListFolder(const std::string&, std::vector<FolderEntry>&) override {
    return FsResult::Success();
  }
  FsResult ReplaceOwnFile(const std::string& path, std::string_view bytes) override {
    return ReplaceFileContents(path, bytes);
  }
  FsResult ReadOwnFile(const std::string& path, std::string& bytes) override {
    return ReadWholeFile(path, bytes);
  }
  // One process, one store at a time: the lock is always free.
  FsResult LockFile(const std::string&, int, std::unique_ptr<HeldLock>& held) override {
    held = std::make_unique<HeldLock>();
    return FsResult::Success();
  }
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
  platform.file = bytes;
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
  store.ReadInteger(SettingsStore::ConcatPaths({kStyleIndexKey.section, kStyleIndexKey.name}), -1);
  return 0;
}
