#include "command_line.h"

#include <gtest/gtest.h>

namespace tdv {
namespace {

using Kind = ParsedCommandLine::Kind;

bool NamesFile(const std::string& path) {
  return path == "work.dornvale" || path == "list";
}

// How a parse came out, in one line: "window", "help", "version", the command as
// "<verb> <Companion> '<profile>' <file>" with " json", " yes", " all" and " replace" where set,
// or "error: <its text>".
std::string Outcome(const ParsedCommandLine& parsed) {
  switch (parsed.kind) {
    case Kind::Window:
      return "window";
    case Kind::Help:
      return "help";
    case Kind::Version:
      return "version";
    case Kind::UsageError:
      return "error: " + parsed.error;
    case Kind::Run:
      break;
  }
  const Command& c = parsed.command;
  std::string text(VerbName(c.verb));
  if (c.companion != nullptr) text += " " + std::string(c.companion->caption);
  if (!c.profile.empty()) text += " '" + c.profile + "'";
  if (!c.file.empty()) text += " " + c.file;
  return text + (c.json ? " json" : "") + (c.yes ? " yes" : "") + (c.all ? " all" : "") +
         (c.replace ? " replace" : "");
}

TEST(CommandLineTest, ArgumentsGiveTheirCommandOrAClearError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "window"},
      {{"work.dornvale"}, "window"},  // a file opened from the file manager
      {{"list"}, "list"},             // a verb, though a file bears its name
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"/?"}, "help"},
      {{"load", "kaleth", "x", "--help"}, "help"},
      {{"--version"}, "version"},
      {{"load", "KALETH", "Work"}, "load Kaleth 'Work'"},
      {{"SAVE", "quilby", "  Evening "}, "save Quilby 'Evening'"},
      {{"delete", "Trennic", "Old", "--yes"}, "delete Trennic 'Old' yes"},
      {{"--yes", "reset", "panodrel"}, "reset Panodrel yes"},
      {{"undo", "Morvand"}, "undo Morvand"},
      {{"redo", "morvand"}, "redo Morvand"},
      {{"list", "kaleth", "--json"}, "list Kaleth json"},
      {{"history", "Kaleth", "--json"}, "history Kaleth json"},
      {{"load", "kaleth", "--", "-dash"}, "load Kaleth '-dash'"},

      {{"frob"}, "error: unknown command 'frob'"},
      {{"nofile.dornvale"}, "error: unknown command 'nofile.dornvale'"},
      {{"--json"}, "error: no command given"},
      {{"load", "kaleth", "x", "--frob"}, "error: unknown option '--frob'"},
      {{"load", "Nobody", "x"},
       "error: unknown companion 'Nobody' (one of Kaleth, Trennic, Morvand, Quilby, Panodrel)"},
      {{"load", "kaleth"}, "error: missing arguments: load <companion> <profile>"},
      {{"reset"}, "error: missing arguments: reset <companion>"},
      {{"undo", "kaleth", "x"}, "error: too many arguments: undo <companion>"},
      {{"list", "kaleth", "x"}, "error: too many arguments: list [<companion>]"},
      {{"save", "kaleth", "a:b"}, "error: " + UnusableNameNotice("a:b")},
      {{"load", "kaleth", ".."},
       "error: This name cannot be used for a profile: it has no character other than dots and "
       "spaces."},
      {{"load", "kaleth", "x", "--json"}, "error: --json is for list and history only"},
      {{"save", "kaleth", "x", "--yes"}, "error: --yes is for delete and reset only"},
      {{"delete", "kaleth", "Work"},
       "error: deleting asks for confirmation: add --yes to delete the profile 'Work' of Kaleth"},
      {{"reset", "kaleth"},
       "error: resetting asks for confirmation: add --yes to reset the configuration of Kaleth"},
      {{"--box", "load", "kaleth", "Work"}, "load Kaleth 'Work'"},
      {{"--box"}, "error: no command given"},

      {{"export", "kaleth", "Work", "w.dornvale"}, "export Kaleth 'Work' w.dornvale"},
      {{"export", "--all", "all.zip"}, "export all.zip all"},
      {{"import", "work.dornvale"}, "import work.dornvale"},  // a verb and a file
      {{"import", "w.zip", "--as", " Home ", "--replace"}, "import 'Home' w.zip replace"},
      {{"import", "--as=Home", "w.zip"}, "import 'Home' w.zip"},
      {{"import", "w.zip", "--", "--as"}, "error: too many arguments: import <file>"},
      {{"export", "kaleth", "Work"},
       "error: missing arguments: export <companion> <profile> <file>"},
      {{"export", "--all"}, "error: missing arguments: export --all <file>"},
      {{"export", "--all", "kaleth", "a.zip"}, "error: too many arguments: export --all <file>"},
      {{"export", "nobody", "Work", "w.zip"},
       "error: unknown companion 'nobody' (one of Kaleth, Trennic, Morvand, Quilby, Panodrel)"},
      {{"export", "kaleth", "a:b", "w.zip"},
       "error: This name cannot be used for a profile: it contains the character ':'."},
      {{"import"}, "error: missing arguments: import <file>"},
      {{"import", "w.zip", "--as"}, "error: --as needs a profile name"},
      {{"import", "w.zip", "--as", "a:b"}, "error: " + UnusableNameNotice("a:b")},
      {{"import", "--all", "w.zip"}, "error: --all is for export only"},
      {{"export", "--all", "w.zip", "--replace"}, "error: --replace is for import only"},
      {{"load", "kaleth", "x", "--as", "y"}, "error: --as is for import only"},
      {{"import", "w.zip", "--yes"}, "error: --yes is for delete and reset only"},
      {{"import", ""}, "error: the archive's file name is empty: import <file>"},
  };
  for (const auto& [args, want] : cases) {
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    EXPECT_EQ(Outcome(ParseCommandLine(args, &NamesFile)), want) << "Dornvale" << shown;
  }
}

// A new name (save, import --as) meets the window's rules; a name that picks a profile is trimmed
// alike but may be any a profile has, and after "--" even the help options are names.
TEST(CommandLineTest, ProfileNamesFollowTheWindowsRules) {
  const std::string fifty(50, 'x');
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"load", "kaleth", "--", "--help"}, "load Kaleth '--help'"},
      {{"delete", "kaleth", "--yes", "--", "-h"}, "delete Kaleth '-h' yes"},
      {{"save", "kaleth", "--", "/?"}, "error: " + UnusableNameNotice("/?")},
      {{"load", "kaleth", "  padded  "}, "load Kaleth 'padded'"},
      {{"save", "kaleth", fifty}, "save Kaleth '" + fifty + "'"},
      {{"save", "kaleth", fifty + "y"}, "error: " + UnusableNameNotice(fifty + "y")},
      {{"load", "kaleth", fifty + "y"}, "load Kaleth '" + fifty + "y'"},
      {{"save", "kaleth", "Work."}, "error: " + UnusableNameNotice("Work.")},
      {{"save", "kaleth", "con.txt"}, "error: " + UnusableNameNotice("con.txt")},
      {{"load", "kaleth", "con.txt"}, "load Kaleth 'con.txt'"},
      {{"save", "kaleth", "\xC2\xA0"}, "error: " + UnusableNameNotice("\xC2\xA0")},
      {{"save", "kaleth", "bad\xFF"}, "error: " + UnusableNameNotice("bad\xFF")},
      {{"delete", "kaleth", "bad\xFF", "--yes"},
       "error: the profile name is not valid UTF-8 text, so it names no profile"},
      {{"import", "w.zip", "--as", "NUL"}, "error: " + UnusableNameNotice("NUL")},
  };
  for (const auto& [args, want] : cases) {
    EXPECT_EQ(Outcome(ParseCommandLine(args, nullptr)), want) << args[0] << " " << args.back();
  }
  EXPECT_NE(UnusableNameNotice("bad\xFF").find("not valid UTF-8"), std::string::npos);
}

// An export writes over a file only when told to, and never takes "-" for standard output.
TEST(CommandLineTest, ExportForceAndNoStandardOutput) {
  const auto parse = [](std::vector<std::string> args) { return ParseCommandLine(args, nullptr); };
  EXPECT_TRUE(parse({"export", "kaleth", "Work", "w.dornvale", "--force"}).command.force);
  EXPECT_TRUE(parse({"export", "--all", "--force", "w.dornvale"}).command.force);
  EXPECT_FALSE(parse({"export", "kaleth", "Work", "w.dornvale"}).command.force);
  EXPECT_EQ(Outcome(parse({"import", "w.dornvale", "--force"})),
            "error: --force is for export only");
  EXPECT_EQ(Outcome(parse({"export", "kaleth", "Work", "-"})),
            "error: '-' names no archive: give a file name (./- for a file named '-')");
  EXPECT_EQ(Outcome(parse({"export", "kaleth", "Work", "./-"})), "export Kaleth 'Work' ./-");
}

// --box is kept for the usage errors too, which a shortcut must show; --wine-prefix is taken where
// the companions run in Wine, alone for the window, and is an unknown option elsewhere.
TEST(CommandLineTest, StartOptions) {
  const auto parse = [](std::vector<std::string> args) { return ParseCommandLine(args, nullptr); };
  EXPECT_TRUE(parse({"--box", "load", "kaleth", "Work"}).box);
  EXPECT_TRUE(parse({"--box", "load", "kaleth", "a:b"}).box);
  EXPECT_FALSE(parse({"load", "kaleth", "--", "--box"}).box);
  EXPECT_EQ(parse({"load", "kaleth", "--", "--box"}).command.profile, "--box");
  if (!kHasWinePrefixes) {
    EXPECT_EQ(Outcome(parse({"--wine-prefix", "/p"})), "error: unknown option '--wine-prefix'");
    return;
  }
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {{"--wine-prefix", "/p q"}, "window", "/p q"},
      {{"--wine-prefix=/p", "list"}, "list", "/p"},
      {{"load", "kaleth", "Work", "--wine-prefix", "/p"}, "load Kaleth 'Work'", "/p"},
      {{"--wine-prefix"}, "error: --wine-prefix needs a folder", ""},
      {{"--wine-prefix="}, "error: --wine-prefix needs a folder", ""},
      {{"--wine-prefix", "/p", "--json"}, "error: no command given", ""},
  };
  for (const auto& [args, want, prefix] : cases) {
    const ParsedCommandLine parsed = parse(args);
    EXPECT_EQ(Outcome(parsed), want) << args[0];
    if (parsed.kind != Kind::UsageError) {
      EXPECT_EQ(parsed.winePrefix, prefix);
    }
  }
}

// What goes between two copies comes back as it went, whatever a name holds; a message that is
// cut short or padded is nobody's command.
TEST(CommandLineTest, MessagesBetweenCopiesKeepEveryField) {
  Command command{
      Verb::Delete, FindCompanion("quilby"), "a 12:b\nc", false, true, false, false, {}};
  std::string folder;
  const std::string message = EncodeCommand(command, "/p/Tarnwick Kaleth:7");
  EXPECT_EQ(DecodeCommand(message, folder), command);
  EXPECT_EQ(folder, "/p/Tarnwick Kaleth:7");
  for (const Command& archive :
       {Command{Verb::Import, nullptr, "Home", false, false, false, true, "/a/4:b.zip"},
        Command{Verb::Export, nullptr, "", false, false, true, false, "/all.dornvale"}}) {
    EXPECT_EQ(DecodeCommand(EncodeCommand(archive, "/p"), folder), archive);
  }
  EXPECT_EQ(DecodeOpenArchive(EncodeOpenArchive("/a/2:b.dornvale", "/p/l"), folder),
            "/a/2:b.dornvale");
  EXPECT_EQ(folder, "/p/l");
  EXPECT_FALSE(DecodeOpenArchive(message, folder));
  EXPECT_FALSE(DecodeCommand(EncodeOpenArchive("/a.zip", "/p"), folder));
  EXPECT_FALSE(DecodeCommand(message.substr(0, message.size() - 1), folder));
  EXPECT_FALSE(DecodeCommand(message + "x", folder));
  EXPECT_FALSE(DecodeCommand("activate 1234\n", folder));

  const CommandAnswer answer{kExitPartial, "", "The profile 'x' could not be saved:\n9:x\n"};
  EXPECT_EQ(DecodeAnswer(EncodeAnswer(answer)), answer);
  EXPECT_FALSE(DecodeAnswer(EncodeAnswer(answer) + "1"));
}

}  // namespace
}  // namespace tdv
