#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "archive_zip.h"
#include "commands.h"
#include "settings.h"
#include "snapshots.h"
#include "stored_page.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class StoredPageTest : public ::testing::Test {
 protected:
  TempPrefix prefix;
  fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{platform, dialogs, window};
  SettingsStore store{platform};
  StoredPage page{store, Kaleth()};

  // What the settings file itself holds now, read apart from every store.
  IniDocument File() const { return IniDocument::Parse(ReadSettingsText(live / "Dornvale.ini")); }
  std::vector<std::string> FileList(const std::string& section) const {
    const IniDocument doc = File();
    std::vector<std::string> items;
    const std::string* count = doc.Find(section, "Count");
    for (int i = 0; count != nullptr && i < std::stoi(*count); ++i) {
      const std::string* item = doc.Find(section, "Item" + std::to_string(i));
      items.push_back(item ? *item : "<missing>");
    }
    return items;
  }
  std::string FileCaption() const {
    const IniDocument doc = File();
    const std::string* caption = doc.Find("Dornvale Options", "KalethGroupBox_Caption");
    return caption ? *caption : "<missing>";
  }
  std::string Live() const {
    const fs::path file = live / "Kaleth.ini";
    return fs::exists(file) ? ReadFile(file) : "<absent>";
  }
};

// The operations run on a page that is only the settings file's list and caption: each of them
// leaves in the file what the window would show, and another copy's entry stays.
TEST_F(StoredPageTest, OperationsKeepListAndCaptionInTheSettingsFile) {
  constexpr const char* kList = "Dornvale Options\\KalethComboBox_Items";
  WriteFile(live / "Kaleth.ini", "work");

  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);
  EXPECT_THAT(FileList(kList), ElementsAre("Work"));
  EXPECT_EQ(FileCaption(), "Current Profile: Work");
  EXPECT_EQ(page.NameText(), "");
  EXPECT_FALSE(page.ButtonEnabled(PageButton::Save));

  // Another copy of the program adds a profile meanwhile.
  {
    SettingsStore other(platform);
    other.WriteStringList(kList, {"Work", "Home"});
  }

  ResetConfig(Kaleth(), page, ctx);
  EXPECT_EQ(Live(), "<absent>");
  EXPECT_EQ(FileCaption(), "");

  EXPECT_FALSE(page.Select("Elsewhere"));
  EXPECT_EQ(page.ListText(), "");
  ASSERT_TRUE(page.Select("Work"));
  EXPECT_TRUE(page.ButtonEnabled(PageButton::Load));
  LoadProfile(Kaleth(), page, ctx);
  EXPECT_EQ(Live(), "work");
  EXPECT_EQ(FileCaption(), "Current Profile: Work");

  ASSERT_TRUE(page.Select("Work"));
  DeleteProfile(Kaleth(), page, ctx);
  EXPECT_THAT(FileList(kList), ElementsAre("Home"));
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Kaleth" / "Work"));
  EXPECT_EQ(page.ListText(), "");
  EXPECT_THAT(page.Items(), ElementsAre("Home"));

  EXPECT_THAT(dialogs.notices, IsEmpty());
  EXPECT_EQ(dialogs.warnings.size(), 2u);  // the Reset and the Delete asked
  // The other pages' keys are not touched.
  const IniDocument doc = File();
  EXPECT_FALSE(doc.HasSection("Dornvale Options\\TrennicComboBox_Items"));
  EXPECT_EQ(doc.Find("Dornvale Options", "TrennicGroupBox_Caption"), nullptr);
}

// A Save of a profile the list holds already adds no second entry, also when the list came from
// another copy.
TEST_F(StoredPageTest, SaveOverAnEntryTheFileHoldsAddsNoSecond) {
  constexpr const char* kList = "Dornvale Options\\KalethComboBox_Items";
  WriteFile(live / "Kaleth.ini", "work");
  fs::create_directories(live / "Profiles" / "Kaleth" / "Work");
  {
    SettingsStore other(platform);
    other.WriteStringList(kList, {"Home", "Work"});
  }
  page.SetNameText("Work");
  SaveProfile(Kaleth(), page, ctx);
  EXPECT_THAT(FileList(kList), ElementsAre("Home", "Work"));
  EXPECT_EQ(FileCaption(), "Current Profile: Work");
}

// A command run without a window has nobody but its answer to tell that the settings file could
// not be written: the files changed, but the list and caption that say so are not kept, and the
// next run would not know of the change. Its answer says so and ends as a change done in part.
TEST(StoredCommandPagesTest, ACommandWhoseSettingsWriteFailsSaysSoInItsAnswer) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  WriteFile(live / "Kaleth.ini", "live\n");
  FaultyPlatform platform;
  ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
  StoredCommandPages pages(platform);
  const auto run = [&](Verb verb, const std::string& profile) {
    Command command;
    command.verb = verb;
    command.companion = &Kaleth();
    command.profile = profile;
    command.yes = true;
    return RunCommand(command, platform, pages, tools);
  };
  ASSERT_EQ(run(Verb::Save, "Work").exitCode, kExitDone);

  platform.failWritePath = Utf8(live / "Dornvale.ini");
  struct Case {
    Verb verb;
    std::string profile;
  };
  for (const Case& c :
       {Case{Verb::Save, "Second"}, Case{Verb::Delete, "Work"}, Case{Verb::Reset, ""}}) {
    SCOPED_TRACE(std::string(VerbName(c.verb)));
    const CommandAnswer answer = run(c.verb, c.profile);
    EXPECT_EQ(answer.exitCode, kExitPartial);
    EXPECT_THAT(answer.out, IsEmpty());
    EXPECT_THAT(answer.err, ::testing::HasSubstr("the settings file could not be written"));
    EXPECT_THAT(answer.err, ::testing::HasSubstr(Utf8(live / "Dornvale.ini")));
  }

  // Nothing to store, nothing to tell: a load of the profile that is current already.
  platform.failWritePath.clear();
  ASSERT_EQ(run(Verb::Save, "Work").exitCode, kExitDone);
  platform.failWritePath = Utf8(live / "Dornvale.ini");
  EXPECT_EQ(run(Verb::Load, "Work").exitCode, kExitDone);
}

// A settings file that cannot be used would lose the command's list entry and caption, while the
// command said it was done. Found before the first change, the command stops, changes nothing
// and says why, as the window warns of it.
TEST(StoredCommandPagesTest, ACommandStopsBeforeAnyChangeWhenTheSettingsFileCannotBeUsed) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder(), file = live / "Dornvale.ini";
  struct Case {
    const char* what;
    const char* told;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"folder", "folder", [&] { fs::create_directories(file); }},
      {"file too large to be one", "larger than 64 MiB",
       [&] {
         WriteSettingsText(file, "[Dornvale Options]\r\n");
         fs::resize_file(file, kMaxWholeFileBytes + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(live);
    WriteFile(live / "Kaleth.ini", "live\n");
    c.make();
    FaultyPlatform platform;
    ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
    StoredCommandPages pages(platform);
    Command command;
    command.verb = Verb::Save;
    command.companion = &Kaleth();
    command.profile = "New";
    const CommandAnswer answer = RunCommand(command, platform, pages, tools);
    EXPECT_EQ(answer.exitCode, kExitPartial);
    EXPECT_THAT(answer.out, IsEmpty());
    EXPECT_THAT(answer.err, ::testing::HasSubstr(Utf8(file) + "\n    "));
    EXPECT_THAT(answer.err, ::testing::HasSubstr(c.told));
    EXPECT_FALSE(fs::exists(live / "Profiles"));
    EXPECT_THAT(ListSnapshots(platform, Kaleth()), IsEmpty());
  }
}

}  // namespace
}  // namespace tdv
