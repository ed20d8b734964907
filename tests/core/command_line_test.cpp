#include "command_line.h"

#include <gtest/gtest.h>

namespace tdv {
namespace {

using Kind = ParsedCommandLine::Kind;

bool NamesFile(const std::string& path) {
  return path == "work.dornvale" || path == "list";
}

// How a parse came out, in one line: "window", "help", "version", the command as
// "<verb> <Companion> '<profile>'" with " json" and " yes" where set, or "error: <its text>".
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
  return text + (c.json ? " json" : "") + (c.yes ? " yes" : "");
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
      {{"load", "kaleth", "x", "--force"}, "error: unknown option '--force'"},
      {{"load", "Nobody", "x"},
       "error: unknown companion 'Nobody' (one of Kaleth, Trennic, Morvand, Quilby, Panodrel)"},
      {{"load", "kaleth"}, "error: missing arguments: load <companion> <profile>"},
      {{"reset"}, "error: missing arguments: reset <companion>"},
      {{"undo", "kaleth", "x"}, "error: too many arguments: undo <companion>"},
      {{"list", "kaleth", "x"}, "error: too many arguments: list [<companion>]"},
      {{"save", "kaleth", "a:b"}, "error: " + UnusableNameNotice("a:b")},
      {{"load", "kaleth", ".."}, "error: " + UnusableNameNotice("..")},
      {{"load", "kaleth", "x", "--json"}, "error: --json is for list and history only"},
      {{"save", "kaleth", "x", "--yes"}, "error: --yes is for delete and reset only"},
      {{"delete", "kaleth", "Work"},
       "error: deleting asks for confirmation: add --yes to delete the profile 'Work' of Kaleth"},
      {{"reset", "kaleth"},
       "error: resetting asks for confirmation: add --yes to reset the configuration of Kaleth"},
      {{"--box", "load", "kaleth", "Work"}, "load Kaleth 'Work'"},
      {{"--box"}, "error: no command given"},
  };
  for (const auto& [args, want] : cases) {
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    EXPECT_EQ(Outcome(ParseCommandLine(args, &NamesFile)), want) << "Dornvale" << shown;
  }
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
  Command command{Verb::Delete, FindCompanion("quilby"), "a 12:b\nc", false, true};
  std::string folder;
  const std::string message = EncodeCommand(command, "/p/Tarnwick Kaleth:7");
  EXPECT_EQ(DecodeCommand(message, folder), command);
  EXPECT_EQ(folder, "/p/Tarnwick Kaleth:7");
  EXPECT_FALSE(DecodeCommand(message.substr(0, message.size() - 1), folder));
  EXPECT_FALSE(DecodeCommand(message + "x", folder));
  EXPECT_FALSE(DecodeCommand("activate 1234\n", folder));

  const CommandAnswer answer{kExitPartial, "", "The profile 'x' could not be saved:\n9:x\n"};
  EXPECT_EQ(DecodeAnswer(EncodeAnswer(answer)), answer);
  EXPECT_FALSE(DecodeAnswer(EncodeAnswer(answer) + "1"));
}

}  // namespace
}  // namespace tdv
