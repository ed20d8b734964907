#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "native.h"
#include "snapshots.h"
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

  // The second spelling is refused as the first one's: it would have written into its folder.
  EXPECT_THAT(dialogs.notices, ElementsAre(SameProfileNotice("WORK", "Work")));
  dialogs.notices.clear();
  EXPECT_THAT(page.items, ElementsAre("Work"));
  EXPECT_EQ(page.caption, "Current Profile: Work");
  std::vector<std::string> folders;
  for (const auto& e : fs::directory_iterator(live / "Profiles" / "Morvand")) {
    folders.push_back(e.path().filename().string());
  }
  EXPECT_THAT(folders, ElementsAre("Work"));
  EXPECT_EQ(ReadFile(live / "Profiles" / "Morvand" / "Work" / "Morvand.ini"), "first");

  // A list entry in other letters from before the rules loads and deletes that one profile.
  WriteFile(live / "Morvand.ini", "changed");
  page.items = {"work"};
  page.Pick("work");
  LoadProfile(morvand, page, ctx);
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "first");
  EXPECT_EQ(page.caption, "Current Profile: work");
  DeleteProfile(morvand, page, ctx);
  EXPECT_FALSE(fs::exists(live / "Profiles" / "Morvand" / "Work"));
  EXPECT_THAT(page.items, IsEmpty());
  EXPECT_THAT(dialogs.notices, IsEmpty());
}

// A name that Windows keeps for a device is refused before anything is tried, with that reason.
TEST(OperationsOnWindows, ReservedDeviceNameIsRefusedUpFront) {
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
  EXPECT_THAT(dialogs.notices, ElementsAre(UnusableNameNotice("CON")));
  EXPECT_FALSE(fs::exists(live / "Profiles"));
}

// A live file with a second hard link (a backup tool's, say) stays in use under that name after
// a Load replaced the live name: the earlier configuration must hold a copy of its own, which a
// write there in place cannot reach.
TEST(OperationsOnWindows, LoadKeepsACopyOfALiveFileWithASecondHardLink) {
  TempPrefix prefix;
  const fs::path live = prefix.LiveFolder();
  const Companion& morvand = Companions()[2];
  const fs::path other = prefix.root() / "elsewhere.ini";
  WriteFile(live / "Profiles" / "Morvand" / "Work" / "Morvand.ini", "work");
  WriteFile(live / "Morvand.ini", "old bytes");
  fs::create_hard_link(live / "Morvand.ini", other);
  // The system's own count: the file library's hard_link_count reports 1 for every file here.
  const auto links = [](const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    return known ? info.nNumberOfLinks : DWORD{0};
  };
  ASSERT_EQ(links(other), 2u);
  ScriptedDialogs dialogs;
  RecordingWindow window;
  OperationContext ctx{NativePlatform(), dialogs, window};
  MemoryPage page;
  page.items = {"Work"};
  page.Pick("Work");
  LoadProfile(morvand, page, ctx);
  EXPECT_THAT(dialogs.notices, IsEmpty());
  EXPECT_EQ(ReadFile(live / "Morvand.ini"), "work");

  const auto snapshots = ListSnapshots(NativePlatform(), morvand);
  ASSERT_EQ(snapshots.size(), 1u);
  const fs::path kept =
      U8(SideFolder(snapshots.front(), snapshots.front().Before())) / "Morvand.ini";
  EXPECT_EQ(links(kept), 1u);
  EXPECT_EQ(links(other), 1u);
  {
    std::fstream inPlace(other, std::ios::in | std::ios::out | std::ios::binary);
    inPlace << "NEW";
  }
  EXPECT_EQ(ReadFile(other), "NEW bytes");
  EXPECT_EQ(ReadFile(kept), "old bytes");
}

}  // namespace
}  // namespace tdv
