// A settings file the program cannot use, or whose content it cannot decode, through a run of
// both windows' stores: the user is told once, after the first window is up; a file that cannot
// be used stays as it is, and undecodable content is kept under a name of its own before the
// file is written anew. Nothing else in the folder changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>

#include "settings.h"
#include "settings_encoding.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::HasSubstr;

std::string Utf16Le(std::string_view ascii) {
  std::string out;
  AppendUtf16Le(out, ascii);
  return out;
}

std::string Utf32Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0', '\0', '\0'};
  return out;
}

// What a folder holds: each regular file's size and, below a megabyte, its bytes; "<folder>" for
// a folder.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string& what = out[Utf8(e.path().filename())];
    if (e.is_directory()) {
      what = "<folder>";
    } else if (e.file_size() < (1 << 20)) {
      what = ReadFile(e.path());
    } else {
      what = std::to_string(e.file_size()) + " bytes";
    }
  }
  return out;
}

class SettingsOddFilesTest : public testing::Test {
 protected:
  fs::path Live() const { return prefix.LiveFolder(); }
  fs::path File() const { return Live() / "Dornvale.ini"; }
  void Put(const std::string& bytes) {
    WriteFile(File(), bytes);
    // Well before any write of the run, so that a store sees the other's write by its time.
    fs::last_write_time(File(), fs::last_write_time(File()) - std::chrono::hours(1));
  }

  // The two windows' stores through one run: both read before any window is up, the first show
  // writes while the report is held, later changes write at once, the release writes again.
  void Run() {
    SettingsWriteReport report(dialogs);
    SettingsStore mainStore(platform, &report);
    SettingsStore options(platform, &report);
    mainStore.Reload();
    options.Reload();
    EXPECT_EQ(options.ReadInteger("Dornvale Options\\StyleComboBox_ItemIndex", -1), -1);
    mainStore.WriteString("Dornvale Options\\A", "1");
    report.Hold();
    options.WriteString("Dornvale Options\\C", "3");
    EXPECT_TRUE(dialogs.notices.empty()) << "told before the window is up";
    report.Release();
    mainStore.WriteString("Dornvale Options\\B", "2");
    mainStore.Flush();
  }

  TempPrefix prefix;
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
};

TEST_F(SettingsOddFilesTest, ToldOnceAndTheUnreadableCopyKept) {
  const std::string precious = "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Work\r\n";
  const std::string binary = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + "binary";
  struct Case {
    const char* what;
    std::function<void()> make;
    // Undecodable content kept under this name; empty: the file cannot be used at all, and this
    // is part of the reason told.
    const char* kept;
    const char* reason = "";
    bool failKeep = false;  // keeping the copy fails, for either store
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { fs::create_directories(File() / "inside"); }, "", "folder"},
      {"65 MiB",
       [&] {
         Put(std::string(kUtf16LeMark) + Utf16Le(precious));
         fs::resize_file(File(), 65 << 20);
       },
       "", "larger than 64 MiB"},
      {"UTF-16LE without a mark", [&] { Put(Utf16Le(precious)); }, "Dornvale.ini.unreadable-1"},
      {"UTF-32LE without a mark", [&] { Put(Utf32Le(precious)); }, "Dornvale.ini.unreadable-1"},
      {"binary", [&] { Put(binary); }, "Dornvale.ini.unreadable-1"},
      {"binary, an earlier copy kept",
       [&] {
         WriteFile(Live() / "Dornvale.ini.unreadable-1", "earlier");
         fs::create_directories(Live() / "Dornvale.ini.unreadable-2");
         Put(binary);
       },
       "Dornvale.ini.unreadable-3"},
      // Without the copy the file is never written over.
      {"binary, the copy cannot be made", [&] { Put(binary); }, "", "keeping it as", true},
      // The search for a free name ends, and the file is left alone.
      {"binary, every name for a copy taken",
       [&] {
         for (int n = 1; n <= 100; ++n) {
           WriteFile(Live() / ("Dornvale.ini.unreadable-" + std::to_string(n)), "earlier");
         }
         Put(binary);
       },
       "", "are taken already"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Live());
    WriteFile(Live() / "Kaleth.ini", "a companion's file");
    c.make();
    const auto before = Contents(Live());
    const auto writeTime = fs::last_write_time(File());
    dialogs.notices.clear();
    platform.failPath = c.failKeep ? Utf8(Live() / "Dornvale.ini.unreadable-1") : "";

    Run();

    EXPECT_EQ(dialogs.notices.size(), 1u);
    if (dialogs.notices.empty()) continue;
    const std::string& notice = dialogs.notices[0];
    EXPECT_THAT(notice, HasSubstr(Utf8(File())));
    auto expected = before;
    if (*c.kept == '\0') {
      EXPECT_THAT(notice, HasSubstr("will not be kept"));
      EXPECT_THAT(notice, HasSubstr(c.reason));
      EXPECT_EQ(fs::last_write_time(File()), writeTime);
    } else {
      EXPECT_THAT(notice, HasSubstr(Utf8(Live() / c.kept)));
      expected[c.kept] = before.at("Dornvale.ini");
      expected["Dornvale.ini"] =
          std::string(kUtf16LeMark) + Utf16Le("[Dornvale Options]\r\nA=1\r\nC=3\r\nB=2\r\n\r\n");
    }
    EXPECT_EQ(Contents(Live()), expected);
  }
}

// A file with no mark and no NUL byte is text in the code page, read and written over as ever.
TEST_F(SettingsOddFilesTest, TextWithoutAMarkIsReadAsBefore) {
  Put("[Dornvale Options]\r\nStyleComboBox_ItemIndex=2\r\nName=caf\xE9\r\n");
  {
    SettingsWriteReport report(dialogs);
    SettingsStore store(platform, &report);
    EXPECT_EQ(store.ReadInteger("Dornvale Options\\StyleComboBox_ItemIndex", -1), 2);
    EXPECT_EQ(store.ReadString("Dornvale Options\\Name"), "caf\xC3\xA9");
    store.WriteString("Dornvale Options\\A", "1");
    report.Release();
  }
  EXPECT_TRUE(dialogs.notices.empty());
  EXPECT_EQ(Contents(Live()).size(), 1u);
}

}  // namespace
}  // namespace tdv
