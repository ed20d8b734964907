#include "shortcut.h"

#include "command_line.h"

#include <gtest/gtest.h>

namespace tdv {
namespace {

TEST(ShortcutTest, NameAndCommand) {
  const Companion& kaleth = *FindCompanion("Kaleth");
  EXPECT_EQ(ShortcutName(kaleth, "Work"), "Load Kaleth profile Work");
  EXPECT_EQ(ShortcutArguments(kaleth, "Work"),
            (std::vector<std::string>{"--box", "load", "Kaleth", "Work"}));
  EXPECT_EQ(
      ShortcutArguments(kaleth, "-x", "/p"),
      (std::vector<std::string>{"--box", "--wine-prefix", "/p", "load", "Kaleth", "--", "-x"}));
  // One file per shortcut, whatever letters the name has.
  EXPECT_EQ(DesktopEntryFileName(kaleth, "Ab-c d.é"),
            "example.tarnwick.dornvale.load-kaleth-Ab-c_20d_2E_C3_A9.desktop");
  EXPECT_NE(DesktopEntryFileName(kaleth, "a b"), DesktopEntryFileName(kaleth, "a_20b"));
}

TEST(ShortcutTest, WindowsArguments) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Work", "Work"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"a\\b", "a\\b"},  // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"end\\ ", "\"end\\ \""},
      {"C:\\a b\\", "\"C:\\a b\\\\\""},  // before the closing quote they are doubled
      {"x\\\"y", "\"x\\\\\\\"y\""},
  };
  for (const auto& [arg, want] : cases) EXPECT_EQ(WindowsArgument(arg), want) << arg;
}

TEST(ShortcutTest, DesktopFolderFromUserDirs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/h/Desktop"},
      {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       "/h/Schreibtisch"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/dl\"\nXDG_DESKTOP_DIR=\"/data/desk/\"", "/data/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},  // switched off
      {"XDG_DESKTOP_DIR=broken\n", "/h/Desktop"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(XdgDesktopFolder(text, "/h"), want) << text;
}

}  // namespace
}  // namespace tdv
