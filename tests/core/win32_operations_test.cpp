#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The operations on the real Win32 file calls, where the file system ignores letter case.
TEST(OperationsOnWindows, NamesDifferingOnlyInCaseShareOneProfile) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const Companion& morvand = Companions()[2];
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{NativePlatform(), dialogs, window};
  MemoryPage page;

  WriteFile(live / "Morvand.ini", "first");
  page.SetNameText("Work");
  SaveProfile(morvand, page, ctx);
  WriteFile(live / "Morvand.ini", "second");
  page.SetNameText("WORK");
  SaveProfile(morvand, page, ctx);

  // The second save wrote into the first one's folder and added no entry.
  EXPECT_THAT(page.items, ElementsAre("Work"));
  EXPECT_EQ(page.caption, "Current Profile: WORK");
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(live / "Profiles" / "Morvand")) {
    folders.push_back(e.path().filename().string());
  }
  EXPECT_THAT(folders, ElementsAre("Work"));
  EXPECT_EQ(ReadFile(live / "Profiles" / "Morvand" / "Work" / "Morvand.ini"), "second");

  // Either spelling loads and deletes that one profile.
  WriteFile(live / "Morvand.ini", "changed");
  page.items = {"work"};
  page.Pick("work");
  LoadProfile(morvand, page, ctx);
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "second");
  EXPECT_EQ(page.caption, "Current Profile: work");
  DeleteProfile(morvand, page, ctx);
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Morvand" / "Work"));
  EXPECT_THAT(page.items, IsEmpty());
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// A usable name that Windows keeps for a device: nothing is claimed that was not written.
TEST(OperationsOnWindows, ReservedDeviceNameIsReportedNotSaved) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{NativePlatform(), dialogs, window};
  MemoryPage page;
  WriteFile(live / "Morvand.ini", "live");
  page.SetNameText("CON");
  SaveProfile(Companions()[2], page, ctx);
  EXPECT_THAT(page.items, IsEmpty());
  EXPECT_EQ(page.caption, "");
  ASSERT_EQ(dialogs.notices.size(), 1u);
  EXPECT_THAT(dialogs.notices[0], ::testing::HasSubstr("\"CON\" could not be saved"));
}

}  // namespace
}  // namespace tdv
