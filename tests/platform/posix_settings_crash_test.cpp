#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "native.h"
#include "settings.h"
#include "settings_encoding.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

constexpr std::string_view kList = "Dornvale Options\\KalethComboBox_Items";
constexpr std::string_view kGeneration = "Dornvale Options\\Generation";
constexpr int kEntries = 400;

std::string Entry(int generation, int i) {
  return "generation " + std::to_string(generation) + " entry " + std::to_string(i);
}

// Writes one generation after another, each a whole list in one batch, until it is killed.
[[noreturn]] void WriteGenerations() {
  SettingsStore store(NativePlatform());
  for (int g = store.ReadInteger(kGeneration, 0) + 1;; ++g) {
    std::vector<std::string> list;
    for (int i = 0; i < kEntries; ++i) list.push_back(Entry(g, i));
    store.BeginUpdate();
    store.WriteStringList(kList, list);
    store.WriteInteger(kGeneration, g);
    store.EndUpdate();
  }
}

std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename() != "Dornvale.ini") names.push_back(e.path().filename());
  }
  return names;
}

// A writer killed at any moment leaves either the file it started from or the one it was
// writing, never a mix or a truncated file, and the next start clears what it left behind.
TEST(SettingsCrashSafety, AKilledWriterLeavesOneWholeGeneration) {
  TempPrefix prefix;
  const fs::path folder = prefix.LiveFolder();
  std::mt19937 random(20240);
  int generation = 0;
  int changes = 0;
  // Bounded, but long enough on a slow or loaded machine (sanitizers, parallel builds) for the
  // kills to land between many different writes.
  for (int round = 0; round < 400 && (round < 30 || changes <= 10); ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) WriteGenerations();
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";

    if (!fs::exists(folder / "Dornvale.ini")) continue;  // killed before its first write
    SettingsStore check(NativePlatform());
    const int g = check.ReadInteger(kGeneration, -1);
    ASSERT_GE(g, generation) << "round " << round;
    std::vector<std::string> list;
    ASSERT_EQ(check.ReadStringList(kList, list), ListRead::Read) << "round " << round;
    ASSERT_EQ(list.size(), std::size_t{kEntries}) << "round " << round;
    for (int i = 0; i < kEntries; ++i) ASSERT_EQ(list[i], Entry(g, i)) << "round " << round;
    EXPECT_TRUE(Leftovers(folder).empty()) << "round " << round;
    changes += g > generation;
    generation = g;
  }
  // The kills must have landed between many different writes, or nothing was shown.
  EXPECT_GT(changes, 10);
}

// A full disk, made with the file size limit because root ignores permissions: the old file
// stays, no temporary file is left, the user hears of it once and the copy is kept for the next
// try.
TEST(SettingsCrashSafety, FullDiskKeepsTheOldFileAndIsTold) {
  TempPrefix prefix;
  const fs::path file = prefix.LiveFolder() / "Dornvale.ini";
  {
    SettingsStore store(NativePlatform());
    store.WriteStringList(kList, {"Work", "Home"});
  }
  const std::string before = ReadFile(file);
  ASSERT_GT(before.size(), 2u);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16 * 1024, 16 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ScriptedDialogs dialogs;
    SettingsWriteReport report(dialogs);
    {
      SettingsStore store(NativePlatform(), &report);
      std::vector<std::string> list(2000, "a profile name that takes room");
      store.WriteStringList(kList, list);
      std::vector<std::string> kept;
      store.ReadStringList(kList, kept);
      store.WriteString("Dornvale Options\\Again", "x");
      if (kept != list) ::_exit(3);
    }
    if (dialogs.notices.size() != 1) ::_exit(4);
    const std::string& text = dialogs.notices[0];
    if (text.find(file.string()) == std::string::npos) ::_exit(5);
    if (text.find("too large") == std::string::npos) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_TRUE(Leftovers(file.parent_path()).empty());
}

}  // namespace
}  // namespace tdv
