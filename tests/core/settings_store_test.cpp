#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "settings.h"
#include "settings_encoding.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using List = std::vector<std::string>;

constexpr std::string_view kKalethList = "Dornvale Options\\KalethComboBox_Items";

class SettingsStoreTest : public testing::Test {
 protected:
  fs::path File() const { return prefix.LiveFolder(false) / "Dornvale.ini"; }
  void Store(std::string_view text) { WriteSettingsText(File(), text); }
  std::string Bytes() const { return ReadFile(File()); }
  std::string Text() const { return DecodeSettingsBytes(Bytes()); }

  TempPrefix prefix;
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  SettingsWriteReport report{dialogs};
};

TEST_F(SettingsStoreTest, NoFileNoFolder_DefaultsThenABatchWritesTheMarkAlone) {
  {
    SettingsStore store(platform, &report);
    EXPECT_EQ(store.ReadInteger("Dornvale Options\\StyleComboBox_ItemIndex", -1), -1);
    EXPECT_EQ(store.ReadString("Dornvale Options\\KalethGroupBox_Caption", "keep"), "keep");
    List list{"design time"};
    EXPECT_EQ(store.ReadStringList(kKalethList, list), ListRead::Absent);
    EXPECT_EQ(list, List{"design time"});
    EXPECT_FALSE(fs::exists(File().parent_path()));
    store.BeginUpdate();
    store.EndUpdate();
    EXPECT_EQ(Bytes(), "\xFF\xFE");
    EXPECT_TRUE(store.Loaded());
    EXPECT_FALSE(store.ReadOnly());
    EXPECT_EQ(store.FileName(), File().string());
  }
  EXPECT_EQ(Bytes(), "\xFF\xFE");
  EXPECT_TRUE(dialogs.notices.empty());
}

// The first write of a new user makes the file afresh; a link at its name whose target does not
// exist yet is written through, as every other write is.
TEST_F(SettingsStoreTest, TheFirstWriteThroughALinkWithoutTargetMakesTheTarget) {
  const fs::path elsewhere = prefix.root() / "elsewhere";
  fs::create_directories(File().parent_path());
  fs::create_directories(elsewhere);
  std::error_code made;
  fs::create_symlink(elsewhere / "Dornvale.ini", File(), made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  {
    SettingsStore store(platform, &report);
    store.BeginUpdate();
    store.EndUpdate();
  }
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(ReadFile(elsewhere / "Dornvale.ini"), "\xFF\xFE");
  EXPECT_TRUE(dialogs.notices.empty());
}

TEST_F(SettingsStoreTest, ReadRuleAndLayoutAsRead) {
  Store(
      "stray=1\r\n"
      "[Dornvale Options]\r\n"
      "Flags=\r\n"
      "PixelsPerInch = 96 \r\n"
      "Bad=12x\r\n"
      "Huge=99999999999\r\n"
      "Neg=-7\r\n"
      "KalethGroupBox_Caption=   Current Profile: Work  \r\n"
      "NoEquals\r\n"
      "; Hidden=1\r\n"
      "[DORNVALE OPTIONS]\r\n"
      "Repeated=1\r\n");
  SettingsStore store(platform);
  const auto path = [](std::string_view key) {
    return SettingsStore::ConcatPaths({kOptionsSection, key});
  };
  struct Case {
    const char* key;
    int integer;  // read with the default 42
    const char* text;
  } cases[] = {
      {"Flags", 0, ""},        // empty integer value
      {"Absent", 42, "dflt"},  // missing key
      {"pixelsperinch", 96, "96"},
      {"Bad", 42, "12x"},
      {"Huge", 42, "99999999999"},
      {"Neg", -7, "-7"},
      {"KALETHgroupbox_caption", 42, "Current Profile: Work"},
      {"NoEquals", 0, ""},
      {"Hidden", 42, "dflt"},
      {"Repeated", 42, "dflt"},
      {"stray", 42, "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.ReadInteger(path(c.key), 42), c.integer) << c.key;
    EXPECT_EQ(store.ReadString(path(c.key), "dflt"), c.text) << c.key;
  }
  EXPECT_TRUE(store.ValueExists(path("noequals")));
  EXPECT_FALSE(store.ValueExists(path("Hidden")));
}

TEST_F(SettingsStoreTest, ListRead) {
  struct Case {
    const char* what;
    std::string file;
    List expected;
    ListRead result;
  } cases[] = {
      {"stored entries in order",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem1=b\r\n"
       "Item0=a\r\nCount=2\r\n",
       {"a", "b"},
       ListRead::Read},
      {"Count 3 with only Item0",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\n"
       "Count=3\r\n",
       {"a", "", ""},
       ListRead::Read},
      {"a section without Count",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\n",
       {},
       ListRead::Read},
      {"only a section below it",
       "[Dornvale Options\\KalethComboBox_Items\\x]\r\nk=1\r\n",
       {},
       ListRead::Read},
      {"names in another letter case, values trimmed",
       "[dornvale options\\kalethcombobox_items]\r\nITEM0=  Work \r\ncount=1\r\n",
       {"Work"},
       ListRead::Read},
      {"the list's own key",
       "[Dornvale Options]\r\nKalethComboBox_Items=Work\r\n",
       {"Work"},
       ListRead::Read},
      {"Count wins over the own key",
       "[Dornvale Options]\r\nKalethComboBox_Items=Own\r\n"
       "[Dornvale Options\\KalethComboBox_Items]\r\nCount=0\r\n",
       {},
       ListRead::Read},
      {"empty or negative Count",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\n"
       "Count=\r\n",
       {},
       ListRead::Read},
      {"negative Count",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\nCount=-5\r\n",
       {},
       ListRead::Read},
      {"Count that is no number",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\n"
       "Count=two\r\n",
       {},
       ListRead::Damaged},
      {"a Count far beyond any list reads up to the last stored entry",
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=a\r\nItem3=d\r\nItem007=x\r\n"
       "Item100000=y\r\nCount=2000000000\r\n",
       {"a", "", "", "d"},
       ListRead::Read},
      {"nothing stored", "[Dornvale Options]\r\nOther=1\r\n", {"design"}, ListRead::Absent},
  };
  for (const auto& c : cases) {
    Store(c.file);
    SettingsStore store(platform);
    List list{"design"};
    EXPECT_EQ(store.ReadStringList(kKalethList, list), c.result) << c.what;
    EXPECT_EQ(list, c.expected) << c.what;
  }
}

// "[S]" with Item0 ... Item<n-1> and Count.
std::string LongList(int n) {
  std::string text = "[S]\r\n";
  for (int i = 0; i < n; ++i) text += "Item" + std::to_string(i) + "=e\r\n";
  return text + "Count=" + std::to_string(n) + "\r\n";
}

TEST_F(SettingsStoreTest, ListWriteRemovesWhatTheListNoLongerHas) {
  struct Case {
    const char* what;
    std::string before;
    List list;
    std::string after;
  } cases[] = {
      {"a new section: entries before Count",
       "",
       {"a", "b"},
       "[S]\r\nItem0=a\r\nItem1=b\r\nCount=2\r\n\r\n"},
      {"shrinking from three to one",
       "[S]\r\nItem0=a\r\nItem1=b\r\nItem2=c\r\nCount=3\r\nOther=o\r\n",
       {"x"},
       "[S]\r\nItem0=x\r\nCount=1\r\nOther=o\r\n\r\n"},
      {"an empty list keeps Count 0",
       "[S]\r\nitem0=a\r\nCount=1\r\n",
       {},
       "[S]\r\nCount=0\r\n\r\n"},
      {"entries beyond the old Count stay, as they always did",
       "[S]\r\nItem0=a\r\nItem1=b\r\nItem5=f\r\nCount=2\r\n",
       {},
       "[S]\r\nItem5=f\r\nCount=0\r\n\r\n"},
      {"the entry just at the old Count was never part of the list and stays",
       "[S]\r\nItem0=a\r\nItem1=b\r\nItem2=c\r\nCount=2\r\n",
       {"x"},
       "[S]\r\nItem0=x\r\nItem2=c\r\nCount=1\r\n\r\n"},
      {"a damaged Count removes no entries and costs nothing",
       "[S]\r\nItem0=a\r\nItem1=b\r\nCount=zz\r\n",
       {"x"},
       "[S]\r\nItem0=x\r\nItem1=b\r\nCount=1\r\n\r\n"},
      {"a huge Count",
       "[S]\r\nItem0=a\r\nItem1=b\r\nItem01=k\r\nItem100000=h\r\nCount=2000000000\r\n",
       {"x"},
       "[S]\r\nItem0=x\r\nItem01=k\r\nCount=1\r\n\r\n"},
      {"an entry in another letter case keeps its spelling, new ones go to the end",
       "[S]\r\nITEM0=a\r\nCount=1\r\n",
       {"x", "y"},
       "[S]\r\nITEM0=x\r\nCount=2\r\nItem1=y\r\n\r\n"},
      {"shrinking a long list sweeps out what it removed",
       LongList(40) + "Other=o\r\n",
       {"x", "y"},
       "[S]\r\nItem0=x\r\nItem1=y\r\nCount=2\r\nOther=o\r\n\r\n"},
  };
  for (const auto& c : cases) {
    if (c.before.empty()) {
      fs::remove(File());
    } else {
      Store(c.before);
    }
    SettingsStore store(platform);
    store.WriteStringList("S", c.list);
    EXPECT_EQ(Text(), c.after) << c.what;
  }
}

TEST_F(SettingsStoreTest, WriteRuleKeepsPlacesAndWritesAtOnceOrAtTheEndOfTheBatch) {
  SettingsStore store(platform);
  store.WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 3);
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nStyleComboBox_ItemIndex=3\r\n\r\n");
  EXPECT_EQ(platform.replaces, 1);

  store.BeginUpdate();
  store.BeginUpdate();
  store.WriteInteger("Dornvale Options\\Flags", -2);
  store.WriteString("Dornvale Options\\stylecomboBox_itemindex", "-1");
  store.WriteString("Dornvale Options\\Caption", "  blanks  ");
  store.EndUpdate();
  EXPECT_EQ(platform.replaces, 1);
  EXPECT_EQ(store.UpdateDepth(), 1);
  store.DeleteValue("Dornvale Options\\Flags");
  store.EndUpdate();
  EXPECT_EQ(platform.replaces, 2);
  EXPECT_EQ(Text(),
            "[Dornvale Options]\r\nStyleComboBox_ItemIndex=-1\r\nCaption=  blanks  \r\n\r\n");
  store.EndUpdate();  // an unmatched close does nothing
  EXPECT_EQ(platform.replaces, 2);

  // What is read back is what the file says, so the blanks do not survive. The store reads the
  // file again when its write time moved; two writes within one millisecond would not move it,
  // so the time is set apart here.
  fs::last_write_time(File(), fs::last_write_time(File()) - std::chrono::seconds(10));
  EXPECT_EQ(store.ReadString("Dornvale Options\\Caption"), "blanks");
}

TEST_F(SettingsStoreTest, ChangesOnDiskAreSeenOutsideBatchesOnly) {
  Store("[Dornvale Options]\r\nStyleComboBox_ItemIndex=1\r\n");
  SettingsStore store(platform);
  const std::string key = "Dornvale Options\\StyleComboBox_ItemIndex";
  EXPECT_EQ(store.ReadInteger(key, -1), 1);
  const std::int64_t first = *store.LastWriteMs();

  {  // Another store (the other window, or another process) writes the file.
    SettingsStore other(platform);
    other.WriteInteger(key, 2);
    fs::last_write_time(File(), fs::last_write_time(File()) + std::chrono::hours(1));
  }
  EXPECT_EQ(store.ReadInteger(key, -1), 2);
  EXPECT_NE(*store.LastWriteMs(), first);

  store.BeginUpdate();
  const int reads = platform.reads;
  Store("[Dornvale Options]\r\nStyleComboBox_ItemIndex=5\r\nNew=1\r\n");
  EXPECT_EQ(store.ReadInteger(key, -1), 2);
  EXPECT_FALSE(store.ValueExists("Dornvale Options\\New"));
  EXPECT_EQ(platform.reads, reads);
  store.EndUpdate();  // writes the copy it holds over the change
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nStyleComboBox_ItemIndex=2\r\n\r\n");

  // An explicit reload happens even inside a batch.
  store.BeginUpdate();
  Store("[Dornvale Options]\r\nStyleComboBox_ItemIndex=7\r\n");
  EXPECT_EQ(store.ReadInteger(key, -1), 2);
  store.Reload();
  EXPECT_EQ(store.ReadInteger(key, -1), 7);
  store.EndUpdate();
}

// The store reads the file again only when another file stands at its name or the file was
// written since; a rewrite of the same size within one millisecond shows in either.
TEST_F(SettingsStoreTest, ARewriteOfTheSameSizeWithinTheSameMillisecondIsSeen) {
  const std::string key = "Dornvale Options\\StyleComboBox_ItemIndex";
  struct Case {
    const char* what;
    bool sameFile;                   // rewritten in place, else another file put at the name
    std::chrono::nanoseconds later;  // the rewrite's time after the first file's
  } cases[] = {
      {"another file, the very same time", false, std::chrono::nanoseconds(0)},
      {"in place, one microsecond later", true, std::chrono::microseconds(1)},
  };
  for (const Case& c : cases) {
    Store("[Dornvale Options]\r\nStyleComboBox_ItemIndex=1\r\n");
    const auto time = fs::last_write_time(File());
    SettingsStore store(platform);
    EXPECT_EQ(store.ReadInteger(key, -1), 1) << c.what;
    const std::string rewritten = [&] {
      std::string bytes(kUtf16LeMark);
      AppendUtf16Le(bytes, "[Dornvale Options]\r\nStyleComboBox_ItemIndex=2\r\n");
      return bytes;
    }();
    if (c.sameFile) {
      WriteFile(File(), rewritten);
    } else {
      const fs::path other = File().string() + ".other";
      WriteFile(other, rewritten);
      fs::last_write_time(other, time);
      fs::rename(other, File());
    }
    fs::last_write_time(File(), time + c.later);
    // Where the standard library sets file times in whole seconds only (mingw's), a time within
    // the second cannot be made: the case cannot be set up there.
    FileFacts set;
    ASSERT_TRUE(platform.InspectFile(File().string(), set).ok()) << c.what;
    if (c.later % std::chrono::seconds(1) != std::chrono::nanoseconds(0) &&
        set.lastWriteNs % 1'000'000'000 == 0) {
      continue;
    }
    EXPECT_EQ(store.ReadInteger(key, -1), 2) << c.what;
  }
}

// A run that changes nothing reads the file once, also for its writes under the lock, and writes
// nothing: the windows store their unchanged lists and captions at every close.
TEST_F(SettingsStoreTest, ARunThatChangesNothingReadsOnceAndWritesNothing) {
  using namespace std::literals;
  struct Case {
    const char* what;
    const char* text;
    int replaces;
    std::string_view tail = {};  // UTF-16LE bytes after the text's
  } cases[] = {
      {"a file as the program writes it",
       "[Dornvale Options]\r\nKalethGroupBox_Caption=Current Profile: Work\r\n\r\n"
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Work\r\nCount=1\r\n\r\n",
       0},
      {"names beyond ASCII, one beyond the first plane",
       "[Dornvale Options]\r\nKalethGroupBox_Caption=Current Profile: Work\r\n\r\n"
       "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Z\u00fcrich \u2013 "
       "\U0001D11E\r\nCount=1\r\n\r\n",
       0},
      // Written anew in the program's own layout, as ever.
      {"a file with blanks",
       "[Dornvale Options]\r\nKalethGroupBox_Caption = Current Profile: Work\r\n", 1},
      // Read with a replacement character, which is what the file then holds.
      {"half of a surrogate pair",
       "[Dornvale Options]\r\nKalethGroupBox_Caption=Current Profile: Work\r\n\r\n"
       "[Dornvale Options\\KalethComboBox_Items]\r\nCount=0\r\n\r\n[Other]\r\nA=x",
       1, "\x00\xD8\r\x00\n\x00\r\x00\n\x00"sv},
  };
  for (const Case& c : cases) {
    std::string bytes(kUtf16LeMark);
    AppendUtf16Le(bytes, c.text);
    bytes += c.tail;
    WriteFile(File(), bytes);
    const int reads = platform.reads;
    const int replaces = platform.replaces;
    {
      SettingsStore store(platform, &report);
      List list;
      store.ReadStringList(kKalethList, list);
      store.BeginUpdate();
      store.MergeStringList(kKalethList, ListChange::Between(list, list));
      store.WriteString("Dornvale Options\\KalethGroupBox_Caption", "Current Profile: Work");
      store.EndUpdate();
      store.WriteStringList(kKalethList, list);
      store.Flush();
    }
    EXPECT_EQ(platform.reads - reads, 1) << c.what;
    EXPECT_EQ(platform.replaces - replaces, c.replaces) << c.what;
  }
  EXPECT_TRUE(dialogs.notices.empty());
}

// The main window's and the Options window's stores share one parse of a file that has stood for
// a while; a file just written is read by each, since one rewritten in place within the clock's
// step keeps its stamp. Another copy's file is read again whatever the other store holds.
TEST_F(SettingsStoreTest, TheStoresOfARunParseAnOldFileOnce) {
  const std::string key = "Dornvale Options\\A";
  struct Case {
    const char* what;
    std::chrono::seconds age;
    int reads;
  } cases[] = {
      {"a file from an earlier run", std::chrono::seconds(60), 1},
      {"a file just written", std::chrono::seconds(0), 2},
  };
  for (const Case& c : cases) {
    Store("[Dornvale Options]\r\nA=1\r\n\r\n");
    const auto written = fs::file_time_type::clock::now() - c.age;
    fs::last_write_time(File(), written);
    const int reads = platform.reads;
    SettingsStore first(platform);
    SettingsStore second(platform);
    EXPECT_EQ(first.ReadInteger(key, 0), 1) << c.what;
    EXPECT_EQ(second.ReadInteger(key, 0), 1) << c.what;
    EXPECT_EQ(platform.reads - reads, c.reads) << c.what;

    const fs::path other = File().string() + ".other";
    WriteSettingsText(other, "[Dornvale Options]\r\nA=2\r\n\r\n");
    fs::last_write_time(other, written);
    fs::rename(other, File());
    EXPECT_EQ(second.ReadInteger(key, 0), 2) << c.what;
  }
}

TEST_F(SettingsStoreTest, FileRemovedDuringTheRunEmptiesTheCopy) {
  Store("[Dornvale Options]\r\nA=1\r\n");
  SettingsStore store(platform);
  EXPECT_EQ(store.ReadInteger("Dornvale Options\\A", 0), 1);
  fs::remove(File());
  EXPECT_EQ(store.ReadInteger("Dornvale Options\\A", 0), 0);
  EXPECT_TRUE(store.LastWriteMs().has_value());  // kept from the last reload that found it
}

TEST_F(SettingsStoreTest, ReadOnlyFileIsReadButNeverWritten) {
  Store("[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Old\r\nCount=1\r\n");
  fs::permissions(File(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string before = Bytes();
  {
    SettingsStore store(platform, &report);
    List list;
    store.BeginUpdate();
    EXPECT_EQ(store.ReadStringList(kKalethList, list), ListRead::Read);
    list.push_back("Added");
    store.WriteStringList(kKalethList, list);
    store.WriteString("Dornvale Options\\X", "x");
    EXPECT_FALSE(store.ValueExists("Dornvale Options\\X"));
    store.EndUpdate();
    store.WriteString("Dornvale Options\\X", "x");
    store.Flush();
    EXPECT_TRUE(store.ReadOnly());
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(platform.replaces, 0);
  EXPECT_TRUE(dialogs.notices.empty());
  SettingsStore next(platform);
  List list;
  next.ReadStringList(kKalethList, list);
  EXPECT_EQ(list, List{"Old"});
}

TEST_F(SettingsStoreTest, UnreadableFileIsNeverOverwrittenThisRun) {
  Store("[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Precious\r\nCount=1\r\n");
  const std::string before = Bytes();
  {
    platform.failRead = true;
    SettingsStore store(platform, &report);
    List list{"design"};
    EXPECT_EQ(store.ReadStringList(kKalethList, list), ListRead::Absent);
    platform.failRead = false;  // the error passes, but this run has already seen nothing
    store.WriteStringList(kKalethList, {});
    store.WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 1);
    EXPECT_TRUE(store.ReadOnly());
    EXPECT_TRUE(dialogs.notices.empty());  // no window is up yet
    report.Release();
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(platform.replaces, 0);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices[0].find("Injected failure"), std::string::npos) << dialogs.notices[0];

  platform.failInspect = true;
  {
    SettingsStore store(platform, &report);
    store.WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 1);
  }
  EXPECT_EQ(Bytes(), before);
}

TEST_F(SettingsStoreTest, FailedWriteIsToldOnceAndTheNextWriteTriesAgain) {
  SettingsStore store(platform, &report);
  SettingsStore options(platform, &report);
  store.WriteString("Dornvale Options\\A", "1");
  ASSERT_EQ(platform.steps, 2);  // the folder chain, then the file

  platform.failStep = platform.steps + 2;
  store.WriteString("Dornvale Options\\B", "2");
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices[0].find(File().string()), std::string::npos) << dialogs.notices[0];
  EXPECT_NE(dialogs.notices[0].find("Injected failure"), std::string::npos);
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nA=1\r\n\r\n");
  EXPECT_EQ(store.ReadString("Dornvale Options\\B"), "2");  // the copy stays

  platform.failStep = platform.steps + 1;  // the folder this time, through the other store
  options.WriteString("Dornvale Options\\C", "3");
  EXPECT_EQ(dialogs.notices.size(), 1u);

  store.WriteString("Dornvale Options\\D", "4");
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nA=1\r\nB=2\r\nD=4\r\n\r\n");
}

TEST_F(SettingsStoreTest, WithoutAUserFolderNothingIsWrittenAndTheUserIsTold) {
  struct NoFolder : FaultyPlatform {
    std::string UserAppDataFolder() override { return {}; }
  } lost;
  {
    SettingsStore store(lost, &report);
    store.WriteInteger("Dornvale Options\\A", 1);
    EXPECT_EQ(store.FileName(), "");
    EXPECT_EQ(store.ReadInteger("Dornvale Options\\A", 0), 0);
  }
  EXPECT_EQ(lost.replaces, 0);
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices[0].find("Dornvale.ini"), std::string::npos);
}

TEST_F(SettingsStoreTest, ReleaseWritesOnlyALoadedStoreAndClearsLeftovers) {
  Store("[A]\r\nk=1\r\n");
  const fs::path leftover = File().parent_path() / "Dornvale.ini.tdv-Q1w2E3";
  WriteFile(leftover, "half a file");
  { SettingsStore untouched(platform); }
  EXPECT_EQ(platform.replaces, 0);
  EXPECT_TRUE(fs::exists(leftover));
  {
    SettingsStore store(platform);
    store.Reload();
    EXPECT_FALSE(fs::exists(leftover));
    Store("[B]\r\nk=2\r\n");  // another copy's write, which the release must not undo
  }
  EXPECT_EQ(Text(), "[B]\r\nk=2\r\n\r\n");
}

TEST(ListChange, AppliedToAListAnotherCopyChanged) {
  struct Case {
    List before, after, theirs, merged;
  };
  const Case cases[] = {
      // Both copies add behind what they knew: both new entries come last, in the file's order.
      {{"X"}, {"X", "A1"}, {"X", "B1"}, {"X", "B1", "A1"}},
      {{}, {"A1", "A2"}, {"B1"}, {"B1", "A1", "A2"}},
      // A removal takes only that entry; one the other copy removed already is no error.
      {{"X", "Y", "Z"}, {"X", "Z"}, {"X", "Y", "Z", "B1"}, {"X", "Z", "B1"}},
      {{"X", "Y"}, {"X"}, {"X"}, {"X"}},
      // An entry put between others follows the one it followed, or comes first.
      {{"X", "Z"}, {"X", "Y", "Z"}, {"W", "X", "Z"}, {"W", "X", "Y", "Z"}},
      {{"X"}, {"N", "X"}, {"B1", "X"}, {"N", "B1", "X"}},
      // Both saved one name: listed once.
      {{}, {"Work"}, {"Work"}, {"Work"}},
      // Of two equal entries one was removed; order alone is no change.
      {{"D", "D"}, {"D"}, {"D", "D", "B1"}, {"D", "B1"}},
      {{"X", "Y"}, {"Y", "X"}, {"X", "Y"}, {"X", "Y"}},
  };
  for (const Case& c : cases) {
    List list = c.theirs;
    ListChange::Between(c.before, c.after).ApplyTo(list);
    EXPECT_EQ(list, c.merged) << testing::PrintToString(c.after);
  }
}

// Two copies' stores on one file, each writing its own change between the other's: nothing is
// lost, neither a list entry nor a plain value, and a release writes nothing back over them.
TEST_F(SettingsStoreTest, TwoStoresEachApplyTheirChangeToTheOthersFile) {
  SettingsStore a(platform, &report);
  SettingsStore b(platform, &report);
  List seenByA, seenByB;
  a.ReadStringList(kKalethList, seenByA);
  b.ReadStringList(kKalethList, seenByB);
  a.MergeStringList(kKalethList, ListChange::Between(seenByA, {"A1"}));
  b.MergeStringList(kKalethList, ListChange::Between(seenByB, {"B1"}));
  b.WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 2);
  // A's copy is not re-read in between (the write time may not have moved): the lock is what
  // makes its write start from B's.
  a.MergeStringList(kKalethList, ListChange::Between({"A1"}, {"A1", "A2"}));
  List list;
  SettingsStore reread(platform);
  reread.ReadStringList(kKalethList, list);
  EXPECT_EQ(list, (List{"A1", "B1", "A2"}));
  EXPECT_EQ(reread.ReadInteger("Dornvale Options\\StyleComboBox_ItemIndex", -1), 2);
  EXPECT_EQ(platform.locks.front(), a.LockName());
  EXPECT_EQ(fs::path(a.LockName()).parent_path(),
            fs::path(platform.UserLocalDataFolder()) / "Tarnwick Dornvale");
  EXPECT_TRUE(dialogs.notices.empty());
}

// While another copy holds the lock a write waits; past its wait it is given up, the user is told
// why, and the change goes to the file with the next write.
TEST_F(SettingsStoreTest, AWriteWaitsForTheLockAndGivesUpAfterItsWait) {
  SettingsStore store(platform, &report);
  store.WriteString("Dornvale Options\\A", "1");
  std::unique_ptr<HeldLock> other;
  ASSERT_TRUE(platform.LockFile(store.LockName(), 0, other).ok());
  std::unique_ptr<HeldLock> third;
  EXPECT_TRUE(platform.LockFile(store.LockName(), 50, third).failed());

  store.SetLockWaitMs(200);
  const auto start = std::chrono::steady_clock::now();
  store.WriteString("Dornvale Options\\B", "2");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_NE(dialogs.notices[0].find(File().string()), std::string::npos) << dialogs.notices[0];
  EXPECT_NE(dialogs.notices[0].find("Another copy of the program has held the lock on it for "
                                    "more than 200 ms"),
            std::string::npos)
      << dialogs.notices[0];
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nA=1\r\n\r\n");

  // A batch does not wait twice: it reads, and its close writes nothing.
  store.BeginUpdate();
  store.WriteString("Dornvale Options\\C", "3");
  store.EndUpdate();
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nA=1\r\n\r\n");

  // The holder lets go while the next write waits for it.
  store.SetLockWaitMs(kSettingsLockWaitMs);
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    other.reset();
  });
  store.WriteString("Dornvale Options\\D", "4");
  holder.join();
  EXPECT_EQ(Text(), "[Dornvale Options]\r\nA=1\r\nB=2\r\nC=3\r\nD=4\r\n\r\n");
  EXPECT_EQ(dialogs.notices.size(), 1u);
}

// Two windows' stores through one run: the main window restores (nothing there yet), the Options
// window writes the style, then the main window saves placement, lists and captions. The file is
// the one the Windows program writes, byte for byte.
TEST_F(SettingsStoreTest, ARunWritesTheKnownFileByteForByte) {
  const auto options = [](std::string_view key) {
    return SettingsStore::ConcatPaths({kOptionsSection, key});
  };
  const char* pages[] = {"Kaleth", "Trennic", "Morvand", "Quilby", "Panodrel"};
  {
    SettingsStore mainStore(platform, &report);
    mainStore.Reload();
    mainStore.BeginUpdate();
    mainStore.EndUpdate();
    SettingsStore optionsStore(platform, &report);
    optionsStore.Reload();
    optionsStore.WriteInteger(options("StyleComboBox_ItemIndex"), 3);

    mainStore.BeginUpdate();
    mainStore.WriteInteger(options("Flags"), 0);
    mainStore.WriteInteger(options("PixelsPerInch"), 96);
    for (const char* key : {"MinMaxPos(800x600)", "MinMaxPos"}) {
      mainStore.WriteString(options(key), "-1,-1,-1,-1");
    }
    for (const char* key : {"NormPos(800x600)", "NormPos"}) {
      mainStore.WriteString(options(key), "216,200,592,471");
    }
    for (const char* page : pages) {
      mainStore.WriteStringList(options(std::string(page) + "ComboBox_Items"),
                                page == pages[0] ? List{"Work"} : List{});
    }
    for (const char* page : pages) {
      mainStore.WriteString(options(std::string(page) + "GroupBox_Caption"),
                            page == pages[0] ? "Current Profile: Work" : "");
    }
    mainStore.EndUpdate();
  }
  const std::string expected = ReadFile(fs::path(TDV_FIXTURES) / "settings" / "example.ini");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Bytes(), expected);
  EXPECT_EQ(IniDocument::Parse(DecodeSettingsBytes(expected)).ToFileBytes(), expected);
  EXPECT_TRUE(dialogs.notices.empty());
}

}  // namespace
}  // namespace tdv
