// What the profile operations work on when a benchmark runs them: a page that holds only its
// texts, boxes that agree to everything, the machine's own platform, and the files they are run
// on. A failure notice would make the figures meaningless, so it ends the benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "native.h"
#include "operations.h"

namespace tdv::bench {

struct NullPage : ProfilePage {
  std::string name, list, caption;
  std::string ListText() const override { return list; }
  bool ListHolds(std::string_view) const override { return true; }
  void AppendToList(const std::string&) override {}
  void RemoveSelectedEntry() override {}
  std::vector<std::string> ListItems() const override { return {list}; }
  void SetListItems(const std::vector<std::string>&) override {}
  std::string NameText() const override { return name; }
  void SetNameText(const std::string& t) override { name = t; }
  void SetButtonEnabled(PageButton, bool) override {}
  void SetProfileCaption(const std::string& c) override { caption = c; }
  std::string ProfileCaption() const override { return caption; }
};

// The work an operation hands off (freeing aged-out entries) runs on a thread of its own, as the
// window runs it on its pool, so that the operation answers first; JoinBackground waits for it
// and tells what it cost on its own.
struct QuietUi : DialogService, WindowService {
  void Notice(const std::string& t) override {
    std::fprintf(stderr, "notice: %s\n", t.c_str());
    std::exit(1);
  }
  bool AskWarning(const std::string&) override { return true; }
  bool AskConfirm(const std::string&) override { return true; }
  void Error(const std::string&) override {}
  void SetWindowCaption(const std::string&) override {}
  void SetBusyCursor(bool) override {}

  void RunInBackground(std::function<void()> work) override {
    running_.emplace_back([this, work = std::move(work)] {
      const auto start = std::chrono::steady_clock::now();
      work();
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const std::lock_guard<std::mutex> guard(mutex_);
      seconds_ += took;
    });
  }
  // Seconds the background work took since the last call, summed over its threads.
  double JoinBackground() {
    for (std::thread& t : running_) t.join();
    running_.clear();
    const std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(seconds_, 0.0);
  }
  ~QuietUi() override { JoinBackground(); }

 private:
  std::vector<std::thread> running_;
  std::mutex mutex_;
  double seconds_ = 0;
};

// The machine's own platform, except that companions started by other programs' tests on this
// machine do not stop the operations; the process list is still read, as the program reads it.
class BenchPlatform : public Platform {
 public:
  std::string UserAppDataFolder() override { return real().UserAppDataFolder(); }
  bool ProcessRunning(std::string_view name) override {
    volatile bool running = real().ProcessRunning(name);
    (void)running;
    return false;
  }
  bool FolderExists(const std::string& p) override { return real().FolderExists(p); }
  bool FileExists(const std::string& p) override { return real().FileExists(p); }
  FsResult MakeFolder(const std::string& p) override { return real().MakeFolder(p); }
  FsResult CopyOver(const std::string& a, const std::string& b) override {
    return real().CopyOver(a, b);
  }
  FsResult RemoveFile(const std::string& p) override { return real().RemoveFile(p); }
  FsResult RemoveTree(const std::string& p) override { return real().RemoveTree(p); }
  FsResult InspectFile(const std::string& p, FileFacts& f) override {
    return real().InspectFile(p, f);
  }
  FsResult ReadWholeFile(const std::string& p, std::string& b) override {
    return real().ReadWholeFile(p, b);
  }
  FsResult OpenForReading(const std::string& p, std::unique_ptr<FileReader>& r) override {
    return real().OpenForReading(p, r);
  }
  FsResult MakeFolderChain(const std::string& p) override { return real().MakeFolderChain(p); }
  FsResult ReplaceFileContents(const std::string& p, std::string_view b) override {
    return real().ReplaceFileContents(p, b);
  }
  FsResult CreateFileWithContents(const std::string& p, std::string_view b) override {
    return real().CreateFileWithContents(p, b);
  }
  FsResult ReplaceOwnFile(const std::string& p, std::string_view b) override {
    return real().ReplaceOwnFile(p, b);
  }
  FsResult ReadOwnFile(const std::string& p, std::string& b) override {
    return real().ReadOwnFile(p, b);
  }
  void RemoveStaleTemporaries(const std::string& p) override { real().RemoveStaleTemporaries(p); }
  std::string UserLocalDataFolder() override { return real().UserLocalDataFolder(); }
  FsResult KeepFile(const std::string& a, const std::string& b) override {
    return real().KeepFile(a, b);
  }
  FsResult MoveFolder(const std::string& a, const std::string& b) override {
    return real().MoveFolder(a, b);
  }
  FsResult MoveFile(const std::string& a, const std::string& b, bool replace) override {
    return real().MoveFile(a, b, replace);
  }
  FsResult ListFolder(const std::string& p, std::vector<FolderEntry>& e) override {
    return real().ListFolder(p, e);
  }
  FsResult LockFile(const std::string& p, int waitMs, std::unique_ptr<HeldLock>& held) override {
    return real().LockFile(p, waitMs, held);
  }

 private:
  static Platform& real() { return NativePlatform(); }
};

// One MiB of random bytes, so that no layer below can make a copy cheaper by compressing it.
inline std::string RandomChunk(std::uint64_t seed) {
  std::string chunk(1 << 20, '\0');
  std::mt19937_64 random(seed);
  for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
    const std::uint64_t r = random();
    std::memcpy(chunk.data() + i, &r, 8);
  }
  return chunk;
}

inline void WriteFileOf(const std::string& path, const std::string& chunk, long mb) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (long i = 0; i < mb; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  if (!out) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    std::exit(1);
  }
}

// The companion writes its file in place, as it does when its configuration changes: the file
// then differs from every copy of it, and the next Save or Load changes something real.
inline void ChangeInPlace(const std::string& path, std::uint64_t stamp) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.write(reinterpret_cast<const char*>(&stamp), sizeof stamp);
  if (!file) {
    std::fprintf(stderr, "could not change %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace tdv::bench
