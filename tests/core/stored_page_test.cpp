#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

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
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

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
  WriteFile(live / "Kaleth.ini", "live\n");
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

std::set<std::string> TreeOf(const fs::path& root) {
  std::set<std::string> all;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    all.insert(fs::relative(e.path(), root).generic_string() +
               (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
  }
  return all;
}

// What a script reads must be what happened: a save of nothing, an export over a file or into a
// folder, and an archive file that is missing, a folder or no archive each end with their own code
// and message, and nothing is written.
TEST(StoredCommandPagesTest, CommandsTellAScriptWhatWentWrongWithTheirOwnCodes) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder(), out = live.parent_path() / "out";
  fs::create_directories(out);
  FaultyPlatform platform;
  ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
  StoredCommandPages pages(platform);
  const auto command = [](Verb verb, std::string file) {
    Command c;
    c.verb = verb;
    c.companion = verb == Verb::Import ? nullptr : &Kaleth();
    c.profile = verb == Verb::Import ? "" : "Work";
    c.file = std::move(file);
    return c;
  };
  CommandAnswer answer = RunCommand(command(Verb::Save, ""), platform, pages, tools);
  EXPECT_EQ(answer.exitCode, kExitNoSuchProfile);
  EXPECT_THAT(answer.err, HasSubstr("nothing to save"));
  EXPECT_FALSE(fs::exists(live / "Profiles"));
  WriteFile(live / "Kaleth.ini", "one");
  ASSERT_EQ(RunCommand(command(Verb::Save, ""), platform, pages, tools).exitCode, kExitDone);

  WriteFile(out / "there.dornvale", "mine");
  const std::vector<std::tuple<Command, int, std::string>> cases = {
      {command(Verb::Export, Utf8(out / "there.dornvale")), kExitUsage,
       "is there already. Add --force to write over it."},
      {command(Verb::Export, Utf8(out)), kExitUsage, "is a folder."},
      {command(Verb::Import, Utf8(out / "missing.dornvale")), kExitUsage, "There is no such file."},
      {command(Verb::Import, Utf8(out)), kExitUsage, "it is a folder, not an archive"},
      {command(Verb::Import, Utf8(out / "there.dornvale")), kExitPartial, "not imported"},
  };
  const auto before = TreeOf(live.parent_path());
  for (const auto& [c, code, told] : cases) {
    SCOPED_TRACE(c.file);
    answer =
        c.verb == Verb::Export ? ExportCommand(c, tools) : RunCommand(c, platform, pages, tools);
    EXPECT_EQ(answer.exitCode, code);
    EXPECT_THAT(answer.err, HasSubstr(told));
    EXPECT_THAT(answer.err, Not(HasSubstr("Operation not supported")));
  }
  EXPECT_EQ(TreeOf(live.parent_path()), before);
}

// The history names the profile of every entry, a Load's too, and the JSON of a list stays JSON
// whatever its entries hold.
TEST(StoredCommandPagesTest, ReadCommandsNameEveryEntryAndEscapeItsText) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
  StoredCommandPages pages(platform);
  const auto run = [&](Verb verb, const std::string& profile) {
    Command c;
    c.verb = verb;
    c.companion = &Kaleth();
    c.profile = profile;
    c.yes = true;
    c.json = true;
    return verb == Verb::List || verb == Verb::History ? ReadCommand(c, platform)
                                                       : RunCommand(c, platform, pages, tools);
  };
  WriteFile(live / "Kaleth.ini", "one");
  ASSERT_EQ(run(Verb::Save, "Work").exitCode, kExitDone);
  WriteFile(live / "Kaleth.ini", "two");
  ASSERT_EQ(run(Verb::Load, "Work").exitCode, kExitDone);
  ASSERT_EQ(run(Verb::Reset, "").exitCode, kExitDone);
  const std::string history = run(Verb::History, "").out;
  EXPECT_THAT(history, HasSubstr("\"label\": \"Save of 'Work'\", \"profile\": \"Work\""));
  EXPECT_THAT(history, HasSubstr("\"label\": \"Load of 'Work'\", \"profile\": \"Work\""));
  EXPECT_THAT(history, HasSubstr("\"label\": \"Reset\", \"profile\": null"));

  {
    SettingsStore other(platform);
    other.WriteStringList("Dornvale Options\\KalethComboBox_Items", {"Work", "a\\b", "q\"x"});
  }
  EXPECT_EQ(run(Verb::List, "").out,
            "[{\"companion\": \"Kaleth\", \"profiles\": [\"Work\", \"a\\\\b\", \"q\\\"x\"], "
            "\"current\": null}]\n");
}

// Names that differ in letter case or composition are one profile: a command that picks one by
// another spelling gets that profile, and an import under another spelling makes none.
TEST(StoredCommandPagesTest, AnotherSpellingPicksTheListedProfile) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  FaultyPlatform platform;
  ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
  StoredCommandPages pages(platform);
  const auto run = [&](Verb verb, const std::string& profile) {
    Command c;
    c.verb = verb;
    c.companion = &Kaleth();
    c.profile = profile;
    c.yes = true;
    return RunCommand(c, platform, pages, tools);
  };
  WriteFile(live / "Kaleth.ini", "one");
  ASSERT_EQ(run(Verb::Save,
                "Gr\xC3\xB6\xC3\x9F"
                "e")
                .exitCode,
            kExitDone);  // Größe
  WriteFile(live / "Kaleth.ini", "two");
  const CommandAnswer loaded = run(Verb::Load, "GR\xC3\x96SSE");
  EXPECT_EQ(loaded.out,
            "Loaded the profile 'Gr\xC3\xB6\xC3\x9F"
            "e' of Kaleth.\n");
  EXPECT_EQ(ReadFile(live / "Kaleth.ini"), "one");
  const CommandAnswer saved = run(Verb::Save,
                                  "gro\xCC\x88\xC3\x9F"
                                  "e");  // decomposed ö
  EXPECT_EQ(saved.exitCode, kExitNoSuchProfile);
  EXPECT_THAT(saved.err, HasSubstr("is the same name as that of the profile"));
  EXPECT_EQ(run(Verb::Delete, "gr\xC3\xB6sse").exitCode, kExitDone);
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Kaleth" /
                          "Gr\xC3\xB6\xC3\x9F"
                          "e"));
}

}  // namespace
}  // namespace tdv
