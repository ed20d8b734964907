#include <gtest/gtest.h>

#include "companions.h"
#include "paths.h"
#include "text.h"

namespace tdv {
namespace {

const Companion& Row(int i) {
  return Companions()[static_cast<std::size_t>(i)];
}

TEST(CompanionTable, RowsInPageOrder) {
  struct Expected {
    const char* caption;
    const char* exe;
    const char* message;
    std::vector<std::string_view> files;
    const char* resetOnly;
  };
  const std::vector<Expected> expected = {
      {"Kaleth",
       "Kaleth.exe",
       "Close Kaleth First",
       {"Kaleth.ini", "KalethMRU.cfg", "KalethToolBarSettings.cfg", "KalethWindowColumnStates.ini"},
       ""},
      {"Trennic",
       "Trennic.exe",
       "Close Trennic First",
       {"Trennic.ini", "TrennicProgramConfigs.ini", "Brisell.txt"},
       ""},
      {"Morvand", "Morvand.exe", "Close Morvand First", {"Morvand.ini"}, ""},
      {"Quilby", "Quilby.exe", "Close Quilby First", {"Quilby.ini"}, "QuilbyColumnStates.ini"},
      {"Panodrel", "Panodrel.exe", "Close Panodrel First", {"Panodrel.ini"}, ""},
  };
  ASSERT_EQ(Companions().size(), expected.size());
  for (int i = 0; i < 5; ++i) {
    const Companion& row = Row(i);
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.pageIndex, i);
    EXPECT_EQ(row.caption, expected[i].caption);
    EXPECT_EQ(row.prefix, expected[i].caption);
    EXPECT_EQ(row.profileFolder, expected[i].caption);
    EXPECT_EQ(row.executable, expected[i].exe);
    EXPECT_EQ(row.runningMessage, expected[i].message);
    EXPECT_EQ(std::vector<std::string_view>(row.liveFiles.begin(), row.liveFiles.end()),
              expected[i].files);
    EXPECT_EQ(row.mainLiveFile(), expected[i].files.front());
    EXPECT_EQ(row.resetOnlyFile, expected[i].resetOnly);
  }
}

// The Windows rules, with the backslash, hold on every system.
TEST(PathBuilder, WindowsRules) {
  struct Case {
    std::string folder;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\Ann\\AppData\\Roaming", "C:\\Users\\Ann\\AppData\\Roaming\\"},
      {"C:\\Roaming\\", "C:\\Roaming\\"},
      {"C:/Roaming/", "C:/Roaming/\\"},
      {"", "\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const PathBuilder paths(c.folder, '\\');
    EXPECT_EQ(paths.Base(), c.base);
    EXPECT_EQ(paths.LiveFile("Morvand.ini"), c.base + "Tarnwick Kaleth\\Morvand.ini");
    EXPECT_EQ(paths.ProfilesRoot(), c.base + "Tarnwick Kaleth\\Profiles");
    EXPECT_EQ(paths.CompanionProfileFolder(Row(2)), c.base + "Tarnwick Kaleth\\Profiles\\Morvand");
    EXPECT_EQ(paths.ProfileFolder(Row(2), " Work. "),
              c.base + "Tarnwick Kaleth\\Profiles\\Morvand\\ Work. ");
    EXPECT_EQ(paths.ProfileFile(Row(2), "Work", "Morvand.ini"),
              c.base + "Tarnwick Kaleth\\Profiles\\Morvand\\Work\\Morvand.ini");
    EXPECT_EQ(paths.SettingsFile(), c.base + "Tarnwick Kaleth\\Dornvale.ini");
  }
}

TEST(PathBuilder, NativeSeparator) {
  const PathBuilder paths("/home/ann/.wine/drive_c/users/ann/AppData/Roaming", '/');
  EXPECT_EQ(paths.ProfileFile(Row(0), "Work", "KalethMRU.cfg"),
            "/home/ann/.wine/drive_c/users/ann/AppData/Roaming/Tarnwick "
            "Kaleth/Profiles/Kaleth/Work/KalethMRU.cfg");
}

TEST(Text, LookupBufferCutAtFirstNul) {
  std::u16string full(260, u'x');
  EXPECT_EQ(CutAtNul(full).size(), 260u);  // no NUL: used whole
  std::u16string cut = u"C:\\Roaming";
  cut.resize(260, u'\0');
  EXPECT_EQ(CutAtNul(cut), u"C:\\Roaming");
  EXPECT_EQ(CutAtNul(std::u16string(260, u'\0')), u"");
}

TEST(Text, Utf16RoundTripAndLength) {
  const std::string text = "Caf\xC3\xA9 \xF0\x9F\x98\x80";  // "Café 😀"
  EXPECT_EQ(Utf8ToUtf16(text), u"Caf\u00e9 \U0001F600");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf16Length(text), 7u);  // the emoji takes two code units
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
}

TEST(ProfileNames, Usable) {
  struct Case {
    std::string name;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"Work", true},
      {"", false},
      {".", false},
      {"..", false},
      {"   ", false},
      {". .", false},
      {".hidden", true},
      {"a b.", true},
      {"a\\b", false},
      {"a/b", false},
      {"a:b", false},
      {"a*b", false},
      {"a?b", false},
      {"a\"b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"CON", true},
      {"\xF0\x9F\x98\x80", true},
      {std::string(60, 'x'), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUsableProfileName(c.name), c.usable) << "name: [" << c.name << "]";
  }
}

TEST(ProfileNames, TrimBlanksAndControls) {
  EXPECT_EQ(TrimProfileName("  Work \t"), "Work");
  EXPECT_EQ(TrimProfileName("\x01Work\x1f"), "Work");
  EXPECT_EQ(TrimProfileName("My Work"), "My Work");
  EXPECT_EQ(TrimProfileName(" \t "), "");
}

TEST(ProcessNames, ReducedToFileName) {
  const std::string_view seps = "\\/:";
  EXPECT_EQ(ExecutableFileName("C:\\Program Files\\Kaleth\\Kaleth.exe", seps), "Kaleth.exe");
  EXPECT_EQ(ExecutableFileName("/opt/kaleth/Kaleth.exe", seps), "Kaleth.exe");
  EXPECT_EQ(ExecutableFileName("C:Kaleth.exe", seps), "Kaleth.exe");
  EXPECT_EQ(ExecutableFileName("Kaleth.exe", seps), "Kaleth.exe");
  EXPECT_EQ(ExecutableFileName("dir\\", seps), "");
}

}  // namespace
}  // namespace tdv
