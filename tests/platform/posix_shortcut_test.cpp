#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "native.h"
#include "shortcut.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;
using namespace std::chrono_literals;

// A home of the test's own, with the XDG folders at their defaults.
class OwnHome {
 public:
  explicit OwnHome(const fs::path& home) : home_(home) {
    fs::create_directories(home);
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      old_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
  }
  ~OwnHome() {
    for (const auto& [name, value] : old_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  fs::path home_;
  std::vector<std::pair<const char*, std::optional<std::string>>> old_;
};

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> SplitAtNul(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    words.push_back(text.substr(start, end - start));
  }
  return words;
}

// The entries are started as a desktop starts them (GLib's launcher), by a program that records
// the arguments it was given: each profile name comes back as it was, and the prefix with it.
TEST(PosixShortcutTest, ALauncherHandsTheProgramTheProfileAsNamed) {
  if (std::system("command -v gio >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gio launcher";
  TempPrefix prefix;
  OwnHome home(prefix.root() / "home");
  fs::create_directories(prefix.root() / "home/Desktop");
  // The program's own path has what a desktop entry must quote. (No '%': GLib looks for the
  // program before it reads "%%" as the percent sign.)
  const fs::path folder = prefix.root() / "my $prog `x` \\ \"q\"";
  fs::create_directories(folder);
  const fs::path program = folder / "Dornvale";
  WriteFile(program,
            "#!/bin/sh\n"
            "d=$(dirname \"$0\")\n"
            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/args.tmp\"\n"
            "mv \"$d/args.tmp\" \"$d/args\"\n");
  fs::permissions(program, fs::perms::owner_all);
  const Companion& kaleth = Companions()[0];

  for (const std::string name :
       {"Work", "Tom's $HOME `id` 100% & (x) #1 ~ ;'", "-dash", "Ünïcødé  two  spaces", "%f %u"}) {
    SCOPED_TRACE(name);
    const ShortcutResult made = CreateProfileShortcut(kaleth, name, program.string());
    ASSERT_EQ(made.error, "");
    const fs::path desktop =
        prefix.root() / "home/Desktop" / (ShortcutName(kaleth, name) + ".desktop");
    ASSERT_EQ(made.places,
              (std::vector<std::string>{(prefix.root() / "home/.local/share/applications" /
                                         DesktopEntryFileName(kaleth, name))
                                            .string(),
                                        desktop.string()}));
    EXPECT_TRUE((fs::status(desktop).permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_EQ(ReadFile(made.places[0]), ReadFile(desktop));
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("desktop-file-validate " + ShellQuoted(made.places[0])).c_str()), 0);
    }

    fs::remove(folder / "args");
    ASSERT_EQ(
        std::system(("gio launch " + ShellQuoted(desktop) + " </dev/null >/dev/null 2>&1").c_str()),
        0);
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(folder / "args") && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(fs::exists(folder / "args")) << "the launcher did not start the program";
    EXPECT_EQ(SplitAtNul(ReadFile(folder / "args")),
              ShortcutArguments(kaleth, name, prefix.root().string()));
  }
}

// Without a desktop folder the entry goes to the applications menu alone.
TEST(PosixShortcutTest, NoDesktopFolderMeansTheMenuOnly) {
  TempPrefix prefix;
  OwnHome home(prefix.root() / "home");
  const ShortcutResult made = CreateProfileShortcut(Companions()[1], "Work", "/usr/bin/Dornvale");
  EXPECT_EQ(made.error, "");
  ASSERT_EQ(made.places.size(), 1u);
  EXPECT_TRUE(fs::exists(made.places[0]));
  EXPECT_FALSE(fs::exists(prefix.root() / "home/Desktop"));
}

}  // namespace
}  // namespace tdv
