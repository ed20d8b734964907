#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <stdexcept>

#include "form_storage.h"
#include "settings.h"
#include "settings_encoding.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using List = std::vector<std::string>;

// A window held in memory: a placement, a screen layout and named texts and lists.
class MemoryWindow : public StoredWindow {
 public:
  WindowPlacement placement{0, {-1, -1}, {-1, -1}, {216, 200, 592, 471}};
  ScreenLayout screens{96, {0, 0, 800, 600}, {{0, 0, 800, 600}}};
  ScreenPoint border{1, 1};
  std::map<std::string, std::string> texts;               // "KalethGroupBox" -> caption
  std::map<std::string, std::vector<std::string>> lists;  // "KalethComboBox" -> items
  int placementsSet = 0;
  bool failScreens = false;
  std::string failingList;  // putting a list into this component fails

  WindowPlacement Placement() override { return placement; }
  void SetPlacement(const WindowPlacement& p) override {
    placement = p;
    ++placementsSet;
  }
  ScreenLayout Screens() override {
    if (failScreens) throw std::runtime_error("no screens");
    return screens;
  }
  ScreenPoint BorderSize() override { return border; }
  PropertyKind KindOf(std::string_view c, std::string_view p) override {
    if (p == "Caption" && texts.count(std::string(c))) return PropertyKind::Text;
    if (p == "Items" && lists.count(std::string(c))) return PropertyKind::List;
    return PropertyKind::None;
  }
  std::string Text(std::string_view c, std::string_view) override { return texts[std::string(c)]; }
  void SetText(std::string_view c, std::string_view, const std::string& t) override {
    texts[std::string(c)] = t;
  }
  std::vector<std::string> List(std::string_view c, std::string_view) override {
    return lists[std::string(c)];
  }
  void SetList(std::string_view c, std::string_view, const std::vector<std::string>& l) override {
    if (c == failingList) throw std::runtime_error("no list for " + failingList);
    lists[std::string(c)] = l;
  }

  // The main window's ten properties, empty.
  static MemoryWindow Main() {
    MemoryWindow w;
    for (const char* prefix : {"Kaleth", "Trennic", "Morvand", "Quilby", "Panodrel"}) {
      w.texts[std::string(prefix) + "GroupBox"] = "";
      w.lists[std::string(prefix) + "ComboBox"] = {};
    }
    return w;
  }
};

constexpr FormStorage::Options kMainOptions{true, kMainFormStoredProps};

class FormStorageTest : public testing::Test {
 protected:
  fs::path File() const { return prefix.LiveFolder(false) / "Dornvale.ini"; }
  void Store(std::string_view text) { WriteSettingsText(File(), text); }
  std::string Text() const { return ReadSettingsText(File()); }

  TempPrefix prefix;
  FaultyPlatform platform;
};

TEST(PlacementWords, SeparatorsRunsAndNonNumbers) {
  using Words = std::vector<std::optional<int>>;
  struct Case {
    const char* text;
    Words words;
  } cases[] = {
      {"216,200,592,471", {216, 200, 592, 471}},
      {"-1,-1,-1,-1", {-1, -1, -1, -1}},
      {"  1 ,, 2\t3,", {1, 2, 3}},
      {"a,5,1x,+7", {std::nullopt, 5, std::nullopt, 7}},
      {"99999999999,-", {std::nullopt, std::nullopt}},
      {"", {}},
      {" , ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlacementWords(c.text), c.words) << c.text;
}

// What a restore makes of stored placement keys on a screen of 96 pixels per inch, 1024 x 768
// virtual pixels made of two monitors side by side (a 1024 x 768 one and a 640 x 480 one to its
// right, so the lower right corner of the union lies on no monitor).
TEST_F(FormStorageTest, PlacementRestoreDecision) {
  const ScreenLayout screens{96, {0, 0, 1664, 768}, {{0, 0, 1024, 768}, {1024, 0, 1664, 480}}};
  const WindowPlacement current{0, {-1, -1}, {-1, -1}, {400, 300, 776, 571}};
  const std::string sized = "(1664x768)";
  auto rect = [](int l, int t, int r, int b) { return std::optional<ScreenRect>({l, t, r, b}); };
  struct Case {
    const char* what;
    std::string keys;
    std::optional<ScreenRect> applied;  // nothing: the placement is not applied
  } cases[] = {
      {"plain key", "NormPos=10,20,386,291\r\n", rect(10, 20, 386, 291)},
      {"sized key wins over the plain one",
       "NormPos" + sized + "=30,40,406,311\r\nNormPos=10,20,386,291\r\n", rect(30, 40, 406, 311)},
      {"a size that is not today's counts for nothing",
       "NormPos(800x600)=30,40,406,311\r\nNormPos=10,20,386,291\r\n", rect(10, 20, 386, 291)},
      {"another pixels per inch", "PixelsPerInch=120\r\nNormPos=10,20,386,291\r\n", std::nullopt},
      {"the same pixels per inch", "PixelsPerInch=96\r\nNormPos=10,20,386,291\r\n",
       rect(10, 20, 386, 291)},
      {"across both monitors", "NormPos=900,100,1276,371\r\n", rect(900, 100, 1276, 371)},
      {"lower right corner below the smaller monitor", "NormPos=1100,300,1476,571\r\n",
       std::nullopt},
      {"lower right corner exactly past the screen", "NormPos=648,497,1024,769\r\n", std::nullopt},
      {"lower right corner on the last pixel", "NormPos=648,497,1024,768\r\n",
       rect(648, 497, 1024, 768)},
      {"one pixel past the right edge of the right monitor", "NormPos=1289,100,1665,371\r\n",
       std::nullopt},
      {"right edge on the right monitor's last column", "NormPos=1288,100,1664,371\r\n",
       rect(1288, 100, 1664, 371)},
      {"one pixel past the left monitor's right edge, below the right one",
       "NormPos=649,497,1025,768\r\n", std::nullopt},
      {"upper left corner off every monitor", "NormPos=-5,20,371,291\r\n", std::nullopt},
      {"right edge not right of the left one", "NormPos=300,20,300,291\r\n", std::nullopt},
      {"missing corner words take today's corner", "NormPos=x,y,500,471\r\n",
       rect(400, 300, 500, 471)},
      {"missing size words take today's size as the far edge", "NormPos=10,20\r\n",
       rect(10, 20, 376, 271)},
      {"a stored bottom at the lowest integer", "NormPos=10,20,386,-2147483648\r\n", std::nullopt},
      {"only the minimised and maximised positions", "MinMaxPos=-1,-1,-1,-1\r\n",
       rect(400, 300, 776, 571)},
      {"nothing stored", "Flags=0\r\nPixelsPerInch=96\r\n", std::nullopt},
      {"an empty value is no data", "NormPos=\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    Store("[Dornvale Options]\r\n" + c.keys);
    SettingsStore store(platform);
    const auto got = StoredPlacement(store, kAppStoragePath, current, screens);
    ASSERT_EQ(got.has_value(), c.applied.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(got->normal, *c.applied) << c.what;
    }
  }
}

TEST_F(FormStorageTest, PlacementRestoreTakesFlagsAndPositionsWithDefaults) {
  const ScreenLayout screens{96, {0, 0, 800, 600}, {{0, 0, 800, 600}}};
  const WindowPlacement current{5, {-1, -1}, {-1, -1}, {216, 200, 592, 471}};
  Store("[Dornvale Options]\r\nFlags=2\r\nMinMaxPos=-32000 -32000,,-8\r\nNormPos=1,2,300,400\r\n");
  SettingsStore store(platform);
  const auto got = StoredPlacement(store, kAppStoragePath, current, screens);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (WindowPlacement{2, {-32000, -32000}, {-8, 0}, {1, 2, 300, 400}}));

  Store("[Dornvale Options]\r\nNormPos=1,2,300,400\r\n");
  EXPECT_EQ(StoredPlacement(store, kAppStoragePath, current, screens)->flags, 5);
}

// One run as the program makes it: the main window's store, then the Options window's; the main
// window's first show; a style chosen in the Options window; a profile saved; the main window
// closed; the windows destroyed in the reverse order of their creation.
TEST_F(FormStorageTest, OneRunWritesTheFileInTheLayoutOfTheWindowsProgram) {
  MemoryWindow main = MemoryWindow::Main();
  MemoryWindow options;
  {
    auto mainStore = std::make_unique<SettingsStore>(platform);
    FormStorage mainStorage(mainStore.get(), main, kMainOptions);
    mainStore->Reload();
    auto optionsStore = std::make_unique<SettingsStore>(platform);
    FormStorage optionsStorage(optionsStore.get(), options, {});
    optionsStore->Reload();
    EXPECT_FALSE(fs::exists(File().parent_path()));

    mainStorage.FirstShow();
    EXPECT_EQ(ReadFile(File()), "\xFF\xFE");
    EXPECT_EQ(main.placement.maxPosition, (ScreenPoint{-1, -1}));

    optionsStorage.FirstShow();
    optionsStorage.Save();
    optionsStore->WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 3);

    main.lists["KalethComboBox"] = {"Work"};
    main.texts["KalethGroupBox"] = "Current Profile: Work";
    mainStorage.Save();
    EXPECT_TRUE(mainStorage.Saved());

    // Termination: the Options window first (already saved at its close), then the main window.
    if (!optionsStorage.Saved()) optionsStorage.Save();
    optionsStore.reset();
    if (!mainStorage.Saved()) mainStorage.Save();
    mainStore.reset();
  }
  EXPECT_EQ(Text(),
            "[Dornvale Options]\r\n"
            "StyleComboBox_ItemIndex=3\r\n"
            "Flags=0\r\n"
            "PixelsPerInch=96\r\n"
            "MinMaxPos(800x600)=-1,-1,-1,-1\r\n"
            "MinMaxPos=-1,-1,-1,-1\r\n"
            "NormPos(800x600)=216,200,592,471\r\n"
            "NormPos=216,200,592,471\r\n"
            "KalethGroupBox_Caption=Current Profile: Work\r\n"
            "TrennicGroupBox_Caption=\r\n"
            "MorvandGroupBox_Caption=\r\n"
            "QuilbyGroupBox_Caption=\r\n"
            "PanodrelGroupBox_Caption=\r\n"
            "\r\n"
            "[Dornvale Options\\KalethComboBox_Items]\r\n"
            "Item0=Work\r\n"
            "Count=1\r\n"
            "\r\n"
            "[Dornvale Options\\TrennicComboBox_Items]\r\n"
            "Count=0\r\n"
            "\r\n"
            "[Dornvale Options\\MorvandComboBox_Items]\r\n"
            "Count=0\r\n"
            "\r\n"
            "[Dornvale Options\\QuilbyComboBox_Items]\r\n"
            "Count=0\r\n"
            "\r\n"
            "[Dornvale Options\\PanodrelComboBox_Items]\r\n"
            "Count=0\r\n"
            "\r\n");
}

// The Options window ends the run: no close request reaches the main window, which is saved when
// it is destroyed, after the Options window's last write of the style index.
TEST_F(FormStorageTest, DestroyWithoutCloseSavesAfterTheOtherWindowsLastWrite) {
  MemoryWindow main = MemoryWindow::Main();
  auto mainStore = std::make_unique<SettingsStore>(platform);
  FormStorage mainStorage(mainStore.get(), main, kMainOptions);
  mainStore->Reload();
  mainStorage.FirstShow();
  main.lists["QuilbyComboBox"] = {"A", "B"};
  {
    SettingsStore optionsStore(platform);
    optionsStore.Reload();
    optionsStore.WriteInteger("Dornvale Options\\StyleComboBox_ItemIndex", 7);
  }
  ASSERT_FALSE(mainStorage.Saved());
  mainStorage.Save();
  mainStore.reset();
  const std::string text = Text();
  EXPECT_NE(text.find("StyleComboBox_ItemIndex=7\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Dornvale Options\\QuilbyComboBox_Items]\r\nItem0=A\r\nItem1=B\r\nCount=2"),
            std::string::npos)
      << text;
}

// The write after an operation is not the run's last: a place the window takes afterwards is
// still written at the end of a run that ends without a close request.
TEST_F(FormStorageTest, AWriteAfterAnOperationLeavesTheLastSaveToCome) {
  MemoryWindow main = MemoryWindow::Main();
  auto store = std::make_unique<SettingsStore>(platform);
  FormStorage storage(store.get(), main, kMainOptions);
  store->Reload();
  storage.FirstShow();
  main.lists["KalethComboBox"] = {"Work"};
  storage.SaveNow();
  EXPECT_FALSE(storage.Saved());
  EXPECT_NE(Text().find("Item0=Work"), std::string::npos);
  main.placement.normal = {300, 250, 676, 521};
  if (!storage.Saved()) storage.Save();
  store.reset();
  EXPECT_NE(Text().find("NormPos=300,250,676,521\r\n"), std::string::npos) << Text();
}

TEST_F(FormStorageTest, ARunEndingWithEverythingEmptyLeavesFiveEmptyListsAndCaptions) {
  Store(
      "[Dornvale Options]\r\n"
      "KalethGroupBox_Caption=Current Profile: Old\r\n"
      "PanodrelGroupBox_Caption=Current Profile: Other\r\n"
      "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Old\r\nItem1=Older\r\nCount=2\r\n"
      "[Dornvale Options\\PanodrelComboBox_Items]\r\nItem0=Other\r\nCount=1\r\n");
  MemoryWindow main = MemoryWindow::Main();
  {
    SettingsStore store(platform);
    FormStorage storage(&store, main, kMainOptions);
    store.Reload();
    storage.FirstShow();
    ASSERT_EQ(main.lists["KalethComboBox"], (List{"Old", "Older"}));
    for (auto& [name, list] : main.lists) list.clear();
    for (auto& [name, caption] : main.texts) caption.clear();
    storage.Save();
  }
  SettingsStore reread(platform);
  for (const char* page : {"Kaleth", "Trennic", "Morvand", "Quilby", "Panodrel"}) {
    const std::string list = std::string("Dornvale Options\\") + page + "ComboBox_Items";
    List items{"untouched"};
    EXPECT_EQ(reread.ReadStringList(list, items), ListRead::Read) << page;
    EXPECT_TRUE(items.empty()) << page;
    EXPECT_EQ(reread.ReadString(list + "\\Count", "none"), "0") << page;
    EXPECT_EQ(reread.ReadString(list + "\\Item0", "none"), "none") << page;
    EXPECT_EQ(
        reread.ReadString(std::string("Dornvale Options\\") + page + "GroupBox_Caption", "none"),
        "")
        << page;
  }
}

TEST_F(FormStorageTest, RestoreReadsEveryPropertyAndAnErrorStopsOnlyItsOwn) {
  Store(
      "[Dornvale Options]\r\n"
      "Flags=0\r\n"
      "PixelsPerInch=120\r\n"
      "NormPos=1,2,300,400\r\n"
      "KalethGroupBox_Caption=  Current Profile: Work \r\n"
      "MorvandGroupBox_Caption=\r\n"
      "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Work\r\nItem1= Home\r\nCount=2\r\n"
      "[Dornvale Options\\TrennicComboBox_Items]\r\nItem0=Lost\r\nCount=many\r\n"
      "[Dornvale Options\\MorvandComboBox_Items]\r\nItem0=Night\r\nCount=3\r\n");
  MemoryWindow main = MemoryWindow::Main();
  main.lists["TrennicComboBox"] = {"design"};
  main.lists["QuilbyComboBox"] = {"design"};
  main.texts["QuilbyGroupBox"] = "design";
  main.texts["MorvandGroupBox"] = "design";
  SettingsStore store(platform);
  FormStorage storage(&store, main, kMainOptions);
  store.Reload();
  storage.FirstShow();

  EXPECT_EQ(main.lists["KalethComboBox"], (List{"Work", "Home"}));
  EXPECT_EQ(main.lists["TrennicComboBox"], List{});                   // damaged: emptied, stays so
  EXPECT_EQ(main.lists["MorvandComboBox"], (List{"Night", "", ""}));  // read after the damage
  EXPECT_EQ(main.lists["QuilbyComboBox"], List{"design"});            // nothing stored
  EXPECT_EQ(main.texts["KalethGroupBox"], "Current Profile: Work");
  EXPECT_EQ(main.texts["MorvandGroupBox"], "");       // stored empty
  EXPECT_EQ(main.texts["QuilbyGroupBox"], "design");  // not stored
  // Another pixels per inch: the place is not taken, the properties are.
  EXPECT_EQ(main.placement.normal, (ScreenRect{216, 200, 592, 471}));
  EXPECT_TRUE(storage.Restored());

  // A second show restores nothing more.
  main.lists["KalethComboBox"].clear();
  storage.FirstShow();
  EXPECT_TRUE(main.lists["KalethComboBox"].empty());
}

TEST_F(FormStorageTest, AFailedRestoreStillSetsTheMaximisedPositionAndSavesNothing) {
  Store("[Dornvale Options]\r\nKalethGroupBox_Caption=Current Profile: Work\r\n");
  MemoryWindow main = MemoryWindow::Main();
  main.failScreens = true;
  main.border = {0, 0};
  SettingsStore store(platform);
  FormStorage storage(&store, main, kMainOptions);
  store.Reload();
  EXPECT_THROW(storage.FirstShow(), std::runtime_error);
  EXPECT_EQ(main.placement.maxPosition, (ScreenPoint{0, 0}));
  EXPECT_FALSE(storage.Restored());
  EXPECT_EQ(main.texts["KalethGroupBox"], "");
  const std::string before = Text();

  // Without a restore a save writes none of the window's values, but still runs its batch, which
  // leaves the unchanged file as it is.
  main.failScreens = false;
  main.texts["KalethGroupBox"] = "Current Profile: Other";
  const int replaces = platform.replaces;
  storage.Save();
  EXPECT_TRUE(storage.Saved());
  EXPECT_EQ(platform.replaces, replaces);
  EXPECT_EQ(Text(), before);
}

// A property that cannot be put into the window stops only itself: the properties before and
// after it are restored, and its failure reaches the caller once they are, not swallowed.
TEST_F(FormStorageTest, AFailedPropertyIsPassedOnAfterTheOthersAreRestored) {
  Store(
      "[Dornvale Options]\r\nTrennicGroupBox_Caption=Current Profile: Night\r\n"
      "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Work\r\nCount=1\r\n"
      "[Dornvale Options\\TrennicComboBox_Items]\r\nItem0=Night\r\nCount=1\r\n"
      "[Dornvale Options\\MorvandComboBox_Items]\r\nItem0=Day\r\nCount=1\r\n");
  MemoryWindow main = MemoryWindow::Main();
  main.failingList = "TrennicComboBox";
  main.border = {0, 0};
  SettingsStore store(platform);
  FormStorage storage(&store, main, kMainOptions);
  store.Reload();
  try {
    storage.FirstShow();
    ADD_FAILURE() << "the failed property was swallowed";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no list for TrennicComboBox");
  }
  EXPECT_TRUE(storage.Restored());
  EXPECT_EQ(main.lists["KalethComboBox"], List{"Work"});
  EXPECT_EQ(main.lists["TrennicComboBox"], List{});
  EXPECT_EQ(main.lists["MorvandComboBox"], List{"Day"});
  EXPECT_EQ(main.texts["TrennicGroupBox"], "Current Profile: Night");
  EXPECT_EQ(main.placement.maxPosition, (ScreenPoint{0, 0}));
}

// Another program edits the file between two of ours: the next batch starts from its version and
// applies the window's own changes to it.
TEST_F(FormStorageTest, ASaveKeepsWhatAnotherWriterAddedSinceTheLastWrite) {
  MemoryWindow main = MemoryWindow::Main();
  SettingsStore store(platform);
  FormStorage storage(&store, main, kMainOptions);
  store.Reload();
  storage.FirstShow();
  Store(
      "[Dornvale Options]\r\n"
      "StyleComboBox_ItemIndex=4\r\n"
      "KalethGroupBox_Caption=Current Profile: Theirs\r\n"
      "[Elsewhere]\r\nKey=kept\r\n"
      "[Dornvale Options\\KalethComboBox_Items]\r\nItem0=Theirs\r\nItem1=Gone\r\nCount=2\r\n");
  main.lists["KalethComboBox"] = {"Ours"};
  main.texts["KalethGroupBox"] = "Current Profile: Ours";
  storage.Save();

  SettingsStore reread(platform);
  EXPECT_EQ(reread.ReadInteger("Dornvale Options\\StyleComboBox_ItemIndex", -1), 4);
  EXPECT_EQ(reread.ReadString("Elsewhere\\Key"), "kept");
  EXPECT_EQ(reread.ReadString("Dornvale Options\\KalethGroupBox_Caption"), "Current Profile: Ours");
  List items;
  reread.ReadStringList("Dornvale Options\\KalethComboBox_Items", items);
  // The window added "Ours" and removed nothing: the other writer's entries stay, in the file
  // and in the window.
  EXPECT_EQ(items, (List{"Theirs", "Gone", "Ours"}));
  EXPECT_EQ(main.lists["KalethComboBox"], items);
}

}  // namespace
}  // namespace tdv
