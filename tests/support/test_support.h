// Shared test helpers: a throwaway user folder, a platform that fails chosen steps, a scripted
// dialog service and an in-memory companion page.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "companions.h"
#include "native.h"
#include "operations.h"
#include "paths.h"
#include "platform.h"
#include "services.h"
#include "settings_encoding.h"

namespace tdv::test {

namespace fs = std::filesystem;

// The companions' rows by name, in the table's order.
inline const Companion& Kaleth() {
  return Companions()[0];
}
inline const Companion& Trennic() {
  return Companions()[1];
}
inline const Companion& Morvand() {
  return Companions()[2];
}
inline const Companion& Quilby() {
  return Companions()[3];
}
inline const Companion& Panodrel() {
  return Companions()[4];
}

// A path from UTF-8 text. A plain std::string means the ANSI code page to the Windows file
// system library, while the program speaks UTF-8 everywhere.
inline fs::path U8(std::string_view utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
// Removes a tree also when tests left read-only files in it, which Windows refuses to delete.
inline void RemoveAll(const fs::path& root, std::error_code& error) {
  for (const auto& e : fs::recursive_directory_iterator(root, error)) {
    std::error_code ignored;
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  error.clear();
  fs::remove_all(root, error);
}

// On Windows the shell alone decides where the roaming folder is, so the tests work in the real
// one. That is only safe in a profile made for the test run (the throwaway Wine prefix that the
// test setup creates and marks), never in a real user's. The live folder is removed before and
// after each test, together with whatever else the test left in the roaming folder.
class TempPrefix {
 public:
  TempPrefix() {
    const char* marker = std::getenv("TDV_THROWAWAY_USER_PROFILE");
    if (marker == nullptr || std::string(marker) != "1") {
      throw std::runtime_error(
          "These tests delete files in the user's roaming folder. Run them through ctest, which "
          "gives them a throwaway Wine prefix.");
    }
    root_ = U8(NativePlatform().UserAppDataFolder());
    if (root_.empty() || !fs::is_directory(root_)) {
      throw std::runtime_error("No roaming folder: " + root_.string());
    }
    std::error_code error;
    RemoveAll(root_ / std::string(kLiveFolderName), error);
    if (error) throw fs::filesystem_error("cannot clear the live folder", root_, error);
    for (const auto& e : fs::directory_iterator(root_)) before_.insert(e.path().filename());
    // Earlier configurations live in the local folder, outside the roaming one.
    local_ = U8(NativePlatform().UserLocalDataFolder()) / "Tarnwick Dornvale";
    RemoveAll(local_, error);
    if (error) throw fs::filesystem_error("cannot clear the local folder", local_, error);
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;
  ~TempPrefix() {
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(root_, ignored)) {
      if (!before_.count(e.path().filename())) RemoveAll(e.path(), ignored);
    }
    RemoveAll(local_, ignored);
  }

  const fs::path& root() const { return root_; }
  fs::path LiveFolder(bool create = true) const {
    fs::path live = root_ / std::string(kLiveFolderName);
    if (create) fs::create_directories(live);
    return live;
  }

 private:
  fs::path root_;
  fs::path local_;
  std::set<fs::path> before_;
};
#else
// A fresh temporary folder that stands in for the Wine prefix, so the user data folder of the
// process points into it for the test's lifetime.
class TempPrefix {
 public:
  TempPrefix() {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tdv-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
    oldPrefix_ = Get("WINEPREFIX");
    oldUser_ = Get("USER");
    Set("WINEPREFIX", root_.string());
    Set("USER", "tester");
  }
  TempPrefix(const TempPrefix&) = delete;
  TempPrefix& operator=(const TempPrefix&) = delete;
  ~TempPrefix() {
    Restore("WINEPREFIX", oldPrefix_);
    Restore("USER", oldUser_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  const fs::path& root() const { return root_; }
  // The folder that holds the companions' files, created on request.
  fs::path LiveFolder(bool create = true) const {
    fs::path live = fs::path(NativePlatform().UserAppDataFolder()) / std::string(kLiveFolderName);
    if (create) fs::create_directories(live);
    return live;
  }

 private:
  static std::pair<bool, std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::pair{true, std::string(v)} : std::pair{false, std::string()};
  }
  static void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  static void Restore(const char* name, const std::pair<bool, std::string>& old) {
    if (old.first) {
      Set(name, old.second);
    } else {
      ::unsetenv(name);
    }
  }
  fs::path root_;
  std::pair<bool, std::string> oldPrefix_, oldUser_;
};
#endif

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The settings file as another program writes it: UTF-16LE with its mark, and a last write moved
// away from any time a store may have recorded before.
inline void WriteSettingsText(const fs::path& file, std::string_view text) {
  std::string bytes(kUtf16LeMark);
  AppendUtf16Le(bytes, text);
  WriteFile(file, bytes);
  static int shift = 0;
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(++shift));
}

inline std::string ReadSettingsText(const fs::path& file) {
  return DecodeSettingsBytes(ReadFile(file));
}

// The native platform, with a chosen mutating step made to fail and a chosen process list.
class FaultyPlatform : public Platform {
 public:
  // 1-based number of the mutating step (folder creation, copy, deletion, file replacement) that
  // fails; 0 = none.
  int failStep = 0;
  std::atomic<int> steps = 0;
  // A copy or a kept file onto this path, or its deletion, fails (the companion holding it
  // locked, say).
  std::string failPath;
  std::vector<std::string> processes;
  bool useRealProcesses = false;
  // The settings file's reading side: make it fail, and count how often it is asked.
  bool failInspect = false;
  bool failRead = false;
  std::atomic<int> inspects = 0;
  std::atomic<int> reads = 0;
  std::atomic<int> replaces = 0;

  // How often the user data folder was asked for.
  std::atomic<int> userFolderAsks = 0;

  std::string UserAppDataFolder() override {
    ++userFolderAsks;
    return real().UserAppDataFolder();
  }
  bool ProcessRunning(std::string_view fileName) override {
    if (useRealProcesses) return real().ProcessRunning(fileName);
    return std::any_of(processes.begin(), processes.end(), [&](const std::string& reported) {
      return ExecutableFileName(reported) == fileName;
    });
  }
  bool FolderExists(const std::string& p) override { return real().FolderExists(p); }
  bool FileExists(const std::string& p) override { return real().FileExists(p); }
  FsResult MakeFolder(const std::string& p) override {
    return Step() ? real().MakeFolder(p) : Injected();
  }
  FsResult CopyOver(const std::string& a, const std::string& b) override {
    return Step() && b != failPath ? real().CopyOver(a, b) : Injected();
  }
  FsResult RemoveFile(const std::string& p) override {
    return Step() && p != failPath ? real().RemoveFile(p) : Injected();
  }
  FsResult RemoveTree(const std::string& p) override {
    return Step() ? real().RemoveTree(p) : Injected();
  }
  FsResult InspectFile(const std::string& p, FileFacts& facts) override {
    ++inspects;
    return failInspect ? Injected() : real().InspectFile(p, facts);
  }
  FsResult ReadWholeFile(const std::string& p, std::string& bytes) override {
    ++reads;
    return failRead ? Injected() : real().ReadWholeFile(p, bytes);
  }
  // Opening a file for reading piece by piece fails.
  bool failOpenForReading = false;
  FsResult OpenForReading(const std::string& p, std::unique_ptr<FileReader>& reader) override {
    return failOpenForReading ? Injected() : real().OpenForReading(p, reader);
  }
  FsResult MakeFolderChain(const std::string& p) override {
    return Step() ? real().MakeFolderChain(p) : Injected();
  }
  // Writing this file fails, whether it is replaced or made (a settings file that cannot be
  // written, say).
  std::string failWritePath;
  FsResult ReplaceFileContents(const std::string& p, std::string_view bytes) override {
    ++replaces;
    return Step() && p != failWritePath ? real().ReplaceFileContents(p, bytes) : Injected();
  }
  // A write of the file like a replacement: counted with them, and a step that can fail.
  FsResult CreateFileWithContents(const std::string& p, std::string_view bytes) override {
    ++replaces;
    return Step() && p != failWritePath ? real().CreateFileWithContents(p, bytes) : Injected();
  }
  // The history's own files: counted and failed with the replacements they are.
  FsResult ReplaceOwnFile(const std::string& p, std::string_view bytes) override {
    ++replaces;
    return Step() && p != failWritePath ? real().ReplaceOwnFile(p, bytes) : Injected();
  }
  // The history's own files read, and folders listed: what an operation costs beyond its files.
  std::atomic<int> ownReads = 0;
  std::atomic<int> listings = 0;
  FsResult ReadOwnFile(const std::string& p, std::string& bytes) override {
    ++ownReads;
    return real().ReadOwnFile(p, bytes);
  }
  void RemoveStaleTemporaries(const std::string& p) override { real().RemoveStaleTemporaries(p); }
  // Empty text stands for a system that cannot name the local folder.
  std::optional<std::string> localFolder;
  std::string UserLocalDataFolder() override {
    return localFolder ? *localFolder : real().UserLocalDataFolder();
  }
  FsResult KeepFile(const std::string& from, const std::string& to) override {
    return Step() && to != failPath ? real().KeepFile(from, to) : Injected();
  }
  // Moves between the local folder and anywhere else are refused, as where the two lie on
  // different volumes.
  bool otherVolume = false;
  FsResult MoveFolder(const std::string& from, const std::string& to) override {
    const std::string local = UserLocalDataFolder();
    const auto inLocal = [&](const std::string& p) { return p.rfind(local, 0) == 0; };
    if (otherVolume && inLocal(from) != inLocal(to)) {
      FsResult refused = FsResult::Failure("Invalid cross-device link");
      refused.otherVolume = true;
      return refused;
    }
    return Step() && from != failPath ? real().MoveFolder(from, to) : Injected();
  }
  FsResult MoveFile(const std::string& from, const std::string& to, bool replace) override {
    return Step() && to != failPath ? real().MoveFile(from, to, replace) : Injected();
  }
  FsResult ListFolder(const std::string& p, std::vector<FolderEntry>& entries) override {
    ++listings;
    return real().ListFolder(p, entries);
  }
  // The locks every store takes, by path.
  std::vector<std::string> locks;
  FsResult LockFile(const std::string& p, int waitMs, std::unique_ptr<HeldLock>& held) override {
    {
      // A window's work after an operation takes the lock on a thread of its own.
      const std::lock_guard<std::mutex> guard(locksMutex_);
      locks.push_back(p);
    }
    return real().LockFile(p, waitMs, held);
  }

 private:
  static Platform& real() { return NativePlatform(); }
  bool Step() { return ++steps != failStep; }
  std::mutex locksMutex_;
  static FsResult Injected() { return FsResult::Failure("Injected failure"); }
};

// Records every box and answers questions from a script (Yes when the script is empty).
// The native platform with a process list of its own, an empty one: a window under test never sees
// the machine's processes, among which other test runs start programs under companions' names.
inline Platform& PlatformWithoutProcesses() {
  static FaultyPlatform platform;
  return platform;
}

class ScriptedDialogs : public DialogService {
 public:
  std::vector<std::string> notices, warnings, confirms, errors;
  std::deque<bool> answers;

  void Notice(const std::string& text) override { notices.push_back(text); }
  bool AskWarning(const std::string& text) override {
    warnings.push_back(text);
    return Next();
  }
  bool AskConfirm(const std::string& text) override {
    confirms.push_back(text);
    return Next();
  }
  void Error(const std::string& text) override { errors.push_back(text); }

 private:
  bool Next() {
    if (answers.empty()) return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

class RecordingWindow : public WindowService {
 public:
  std::vector<std::string> captions;
  std::vector<bool> cursor;  // every change of the busy cursor, in order
  void SetWindowCaption(const std::string& c) override { captions.push_back(c); }
  void SetBusyCursor(bool busy) override { cursor.push_back(busy); }
};

// Records what would have been handed to the system shell.
class RecordingShell : public ShellService {
 public:
  std::vector<ShellRequest> requests;
  void Open(const ShellRequest& request) override { requests.push_back(request); }
};

// A companion page held in memory, with the change rule of the name field.
class MemoryPage : public ProfilePage {
 public:
  std::vector<std::string> items;
  int selected = -1;
  std::string name;
  std::string caption;
  bool load = false, save = false, del = false, reset = false;

  std::string ListText() const override { return selected >= 0 ? items[selected] : ""; }
  bool ListHolds(std::string_view n) const override {
    for (const auto& i : items) {
      if (i == n) return true;
    }
    return false;
  }
  void AppendToList(const std::string& n) override { items.push_back(n); }
  std::vector<std::string> ListItems() const override { return items; }
  void SetListItems(const std::vector<std::string>& list) override {
    const std::string picked = ListText();
    items = list;
    selected = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!picked.empty() && items[i] == picked) selected = static_cast<int>(i);
    }
  }
  void RemoveSelectedEntry() override {
    if (selected < 0) return;
    items.erase(items.begin() + selected);
    selected = -1;
  }
  std::string NameText() const override { return name; }
  void SetNameText(const std::string& t) override {
    name = t;
    save = !t.empty();
  }
  void SetButtonEnabled(PageButton b, bool on) override {
    switch (b) {
      case PageButton::Load:
        load = on;
        break;
      case PageButton::Save:
        save = on;
        break;
      case PageButton::Delete:
        del = on;
        break;
      case PageButton::Reset:
        reset = on;
        break;
    }
  }
  void SetProfileCaption(const std::string& c) override { caption = c; }
  std::string ProfileCaption() const override { return caption; }

  void Pick(const std::string& entry) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i] == entry) selected = static_cast<int>(i);
    }
  }
};

}  // namespace tdv::test
