#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings.h"
#include "stored_page.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const Companion& Kaleth() {
  return Companions()[0];
}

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

}  // namespace
}  // namespace tdv
