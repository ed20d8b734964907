// A platform that dies at a chosen call, as the program does when it is killed: that call and
// every one after it change nothing and fail. With `cutShort` the fatal call, where it writes,
// gets part of the way first, as a write killed half-way leaves its temporary file or half a
// removed tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "native.h"
#include "platform.h"

namespace tdv::test {

class CrashingPlatform : public Platform {
 public:
  // 1-based number of the mutating call at which the program dies; 0: never.
  int killAt = 0;
  bool cutShort = false;
  int calls = 0;  // mutating calls made, the fatal one included
  bool dead() const { return dead_; }

  std::string UserAppDataFolder() override { return real().UserAppDataFolder(); }
  std::string UserLocalDataFolder() override { return real().UserLocalDataFolder(); }
  bool ProcessRunning(std::string_view) override { return false; }
  bool FolderExists(const std::string& p) override { return !dead_ && real().FolderExists(p); }
  bool FileExists(const std::string& p) override { return !dead_ && real().FileExists(p); }
  FsResult InspectFile(const std::string& p, FileFacts& facts) override {
    return dead_ ? Dead() : real().InspectFile(p, facts);
  }
  FsResult ReadWholeFile(const std::string& p, std::string& bytes) override {
    return dead_ ? Dead() : real().ReadWholeFile(p, bytes);
  }
  FsResult OpenForReading(const std::string& p, std::unique_ptr<FileReader>& reader) override {
    return dead_ ? Dead() : real().OpenForReading(p, reader);
  }
  FsResult ListFolder(const std::string& p, std::vector<FolderEntry>& entries) override {
    return dead_ ? Dead() : real().ListFolder(p, entries);
  }
  FsResult LockFile(const std::string& p, int waitMs, std::unique_ptr<HeldLock>& held) override {
    return dead_ ? Dead() : real().LockFile(p, waitMs, held);
  }

  FsResult MakeFolder(const std::string& p) override {
    return Call() ? real().MakeFolder(p) : Dead();
  }
  FsResult MakeFolderChain(const std::string& p) override {
    return Call() ? real().MakeFolderChain(p) : Dead();
  }
  FsResult CopyOver(const std::string& from, const std::string& to) override {
    if (Call()) return real().CopyOver(from, to);
    if (cutShort) HalfWritten(to, from);
    return Dead();
  }
  FsResult KeepFile(const std::string& from, const std::string& to) override {
    if (Call()) return real().KeepFile(from, to);
    if (cutShort) HalfWritten(to, from);
    return Dead();
  }
  FsResult ReplaceFileContents(const std::string& p, std::string_view bytes) override {
    if (Call()) return real().ReplaceFileContents(p, bytes);
    if (cutShort) Leave(p, bytes.substr(0, bytes.size() / 2));
    return Dead();
  }
  FsResult ReplaceOwnFile(const std::string& p, std::string_view bytes) override {
    if (Call()) return real().ReplaceOwnFile(p, bytes);
    if (cutShort) Leave(p, bytes.substr(0, bytes.size() / 2));
    return Dead();
  }
  FsResult ReadOwnFile(const std::string& p, std::string& bytes) override {
    return dead_ ? Dead() : real().ReadOwnFile(p, bytes);
  }
  FsResult CreateFileWithContents(const std::string& p, std::string_view bytes) override {
    if (Call()) return real().CreateFileWithContents(p, bytes);
    // Nothing is flushed for such a file: a power cut may leave it short.
    if (cutShort) real().CreateFileWithContents(p, bytes.substr(0, bytes.size() / 2));
    return Dead();
  }
  FsResult RemoveFile(const std::string& p) override {
    return Call() ? real().RemoveFile(p) : Dead();
  }
  FsResult RemoveTree(const std::string& p) override {
    if (Call()) return real().RemoveTree(p);
    if (cutShort) RemoveOneFileIn(p);
    return Dead();
  }
  FsResult MoveFolder(const std::string& from, const std::string& to) override {
    return Call() ? real().MoveFolder(from, to) : Dead();
  }
  FsResult MoveFile(const std::string& from, const std::string& to, bool replace) override {
    return Call() ? real().MoveFile(from, to, replace) : Dead();
  }
  void RemoveStaleTemporaries(const std::string& p) override {
    if (Call()) real().RemoveStaleTemporaries(p);
  }

 private:
  static Platform& real() { return NativePlatform(); }
  static FsResult Dead() { return FsResult::Failure("The program was killed."); }
  bool Call() {
    if (dead_) return false;
    ++calls;
    if (killAt != 0 && calls == killAt) dead_ = true;
    return !dead_;
  }
  // What the system's own write leaves when it dies half-way: its temporary file beside the
  // target, holding part of the bytes.
  static void Leave(const std::string& target, std::string_view bytes) {
    real().CreateFileWithContents(target + std::string(kTemporaryMark) + "CUT001", bytes);
  }
  static void HalfWritten(const std::string& target, const std::string& source) {
    std::string bytes;
    if (real().ReadWholeFile(source, bytes).ok()) Leave(target, bytes.substr(0, bytes.size() / 2));
  }
  static void RemoveOneFileIn(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!real().ListFolder(folder, entries).ok()) return;
    for (const FolderEntry& e : entries) {
      if (!e.folder) {
        real().RemoveFile(folder + kPathSeparator + e.name);
        return;
      }
    }
  }
  bool dead_ = false;
};

}  // namespace tdv::test
