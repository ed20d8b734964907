#include "command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "archive_zip.h"
#include "commands.h"
#include "test_support.h"

namespace tdv {
namespace {

using Kind = ParsedCommandLine::Kind;
using namespace tdv::test;

bool NamesFile(const std::string& path) {
  return path == "work.dornvale" || path == "list" || path == "help";
}

// How a parse came out, in one line: "window", "help" or "help <verb>", "version", the command as
// "<verb> <Companion> '<profile>' <file> #<entry>" with " json", " yes", " all", " replace",
// " quiet" and " dry-run" where set, or "error: <its text>".
std::string Outcome(const ParsedCommandLine& parsed) {
  switch (parsed.kind) {
    case Kind::Window:
      return "window";
    case Kind::Help:
      return parsed.helpVerb ? "help " + std::string(VerbName(*parsed.helpVerb)) : "help";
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
  if (c.entry != 0) text += " #" + std::to_string(c.entry);
  return text + (c.json ? " json" : "") + (c.yes ? " yes" : "") + (c.all ? " all" : "") +
         (c.replace ? " replace" : "") + (c.quiet ? " quiet" : "") + (c.dryRun ? " dry-run" : "");
}

TEST(CommandLineTest, ArgumentsGiveTheirCommandOrAClearError) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "window"},
      {{"work.dornvale"}, "window"},  // a file opened from the file manager
      {{"list"}, "list"},             // a verb, though a file bears its name
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"/?"}, "help"},
      {{"load", "kaleth", "x", "--help"}, "help load"},
      {{"help"}, "help"},
      {{"HELP", "Import"}, "help import"},
      {{"help", "history", "show"}, "help history show"},
      {{"history", "forget", "-h"}, "help history forget"},
      {{"--help", "history", "kaleth"}, "help history"},
      {{"help", "--help"}, "help"},
      {{"import", "--as", "load", "--help"}, "help import"},
      {{"help", "frob"}, "error: unknown command 'frob'"},
      {{"load", "kaleth", "--", "--help"}, "load Kaleth '--help'"},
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
      {{"load", "kaleth", "x", "--json"}, "load Kaleth 'x' json"},
      {{"save", "kaleth", "x", "--yes"},
       "error: --yes is for delete, reset and history forget only"},

      {{"exists", "Kaleth", "Work", "--json"}, "exists Kaleth 'Work' json"},
      {{"exists", "Kaleth"}, "error: missing arguments: exists <companion> <profile>"},
      {{"exists", "kaleth", "Work", "-q"},
       "error: --quiet is for the verbs that change a configuration"},
      {{"save", "kaleth", "Work", "-q", "-n"}, "save Kaleth 'Work' quiet dry-run"},
      {{"--dry-run", "delete", "kaleth", "Old", "--yes", "--quiet"},
       "delete Kaleth 'Old' yes quiet dry-run"},
      {{"delete", "kaleth", "Old", "-n"},
       "error: deleting asks for confirmation: add --yes to delete the profile 'Old' of Kaleth"},
      {{"import", "w.zip", "-n"}, "import w.zip dry-run"},
      {{"list", "-n"}, "error: --dry-run is for the verbs that change a configuration"},
      {{"export", "--all", "a.zip", "-q"},
       "error: --quiet is for the verbs that change a configuration"},
      {{"history", "kaleth", "--dry-run"},
       "error: --dry-run is for the verbs that change a configuration"},
      {{"history", "show", "kaleth", "3"}, "history show Kaleth #3"},
      {{"History", "RESTORE", "kaleth", "1", "-n"}, "history restore Kaleth #1 dry-run"},
      {{"history", "keep", "morvand", "12"}, "history keep Morvand #12"},
      {{"history", "forget", "kaleth", "2", "--yes"}, "history forget Kaleth #2 yes"},
      {{"history", "forget", "kaleth", "2"},
       "error: forgetting asks for confirmation: add --yes to delete entry 2 of the history of "
       "Kaleth for good"},
      {{"history", "show", "kaleth", "1", "-n"},
       "error: --dry-run is for the verbs that change a configuration"},
      {{"history", "show", "kaleth"},
       "error: missing arguments: history show <companion> <number>"},
      {{"history", "show", "kaleth", "1", "2"},
       "error: too many arguments: history show <companion> <number>"},
      {{"history", "show", "kaleth", "0"},
       "error: not the number of an entry of the history (1 is the newest): '0'"},
      {{"history", "restore", "kaleth", "+1"},
       "error: not the number of an entry of the history (1 is the newest): '+1'"},
      {{"history", "restore", "kaleth", "99999999999"},
       "error: not the number of an entry of the history (1 is the newest): '99999999999'"},
      {{"undo", "kaleth", "--to", "3"}, "undo Kaleth #3"},
      {{"undo", "kaleth", "--to=1", "-n"}, "undo Kaleth #1 dry-run"},
      {{"undo", "kaleth", "--to", "x"},
       "error: --to needs the number of an entry of the history (1 is the newest)"},
      {{"undo", "kaleth", "--to"},
       "error: --to needs the number of an entry of the history (1 is the newest)"},
      {{"redo", "kaleth", "--to", "2"}, "error: --to is for undo only"},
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
      {{"import", "w.zip", "--yes"}, "error: --yes is for delete, reset and history forget only"},
      {{"import", ""}, "error: the archive's file name is empty: import <file>"},
  };
  for (const auto& [args, want] : cases) {
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    EXPECT_EQ(Outcome(ParseCommandLine(args, &NamesFile)), want) << "Dornvale" << shown;
  }
}

// Every verb has a help of its own, whose usage and example name that verb.
TEST(CommandLineTest, EachVerbHasItsOwnHelp) {
  for (int v = 0; v <= static_cast<int>(Verb::HistoryForget); ++v) {
    const auto verb = static_cast<Verb>(v);
    const std::string name(VerbName(verb));
    SCOPED_TRACE(name);
    const std::string help = VerbHelpText("Dornvale", verb);
    EXPECT_TRUE(help.starts_with("Usage: Dornvale " + name + " ")) << help;
    EXPECT_NE(help.find("\nExit codes: 0 done; "), std::string::npos) << help;
    EXPECT_NE(help.find("\nExample:\n  Dornvale " + name + " "), std::string::npos) << help;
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
        Command{Verb::Export, nullptr, "", false, false, true, false, "/all.dornvale"},
        Command{Verb::HistoryForget,
                FindCompanion("kaleth"),
                "",
                true,
                true,
                false,
                false,
                {},
                false,
                true,
                true,
                12}}) {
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

// Every file under the folder with its bytes, and every folder, to tell that nothing changed.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    tree[e.path().string()] = e.is_regular_file() ? ReadFile(e.path()) : "<folder>";
  }
  return tree;
}

// Each verb's answer, in the order a script would run them on one prefix. A changing verb runs
// as a dry run first: that must end exactly as the real run then does and leave every byte as it
// was, so that a script can trust its "yes, this would work".
TEST(CommandAnswerTest, EachVerbAnswersAndItsDryRunEndsAsTheRealRun) {
  TempPrefix prefix;
  WriteFile(prefix.LiveFolder() / "Kaleth.ini", "one");
  FaultyPlatform platform;
  ArchiveTools tools{platform, LibzipLibrary(), {}, {}, "test"};
  StoredCommandPages pages(platform);
  const auto run = [&](const std::vector<std::string>& args) {
    const ParsedCommandLine parsed = ParseCommandLine(args, nullptr);
    EXPECT_EQ(parsed.kind, Kind::Run) << parsed.error;
    return ChangesFiles(parsed.command) ? RunCommand(parsed.command, platform, pages, tools)
                                        : ReadCommand(parsed.command, platform);
  };
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // what standard output holds; empty: nothing at all
    bool running = false;
    const char* live = nullptr;  // Kaleth.ini's bytes from this command on
  };
  const std::vector<Case> cases = {
      {{"save", "kaleth", "Work"}, 0, "Saved the profile 'Work' of Kaleth.\n"},
      {{"exists", "kaleth", "Work"}, 0, ""},
      {{"exists", "kaleth", "Home"}, 4, ""},
      {{"exists", "kaleth", "Home", "--json"},
       4,
       R"({"companion": "Kaleth", "profile": "Home", "exists": false, "exitCode": 4})"
       "\n"},
      {{"load", "kaleth", "Home"}, 4, ""},
      {{"load", "kaleth", "Work"}, 1, "", true, "two"},
      {{"redo", "kaleth"}, 4, ""},
      {{"undo", "kaleth", "--to", "2"}, 4, ""},
      // What is not there is told before the companion is asked about.
      {{"redo", "kaleth"}, 4, "", true},
      {{"load", "kaleth", "Home"}, 4, "", true},
      {{"history", "restore", "kaleth", "5"}, 4, "", true},
      {{"load", "kaleth", "Work", "--json"},
       0,
       R"({"result": "loaded", "companion": "Kaleth", "profile": "Work", )"
       R"("message": "Loaded the profile 'Work' of Kaleth.", "exitCode": 0})"
       "\n"},
      {{"history", "kaleth"}, 0, "\tLoad of 'Work'\tdone\n2\t"},
      {{"history", "show", "kaleth", "1"}, 0, "Operation: Load of 'Work'\n"},
      {{"history", "show", "kaleth", "3"}, 4, ""},
      {{"save", "kaleth", "Home"}, 0, "Saved", false, "three"},
      {{"undo", "kaleth", "--to", "2"}, 0, "Undid 2 operations of Kaleth, down to entry 2 (Load"},
      {{"undo", "kaleth", "--to", "1"}, 4, ""},
      {{"redo", "kaleth"}, 0, "Redid the Load of 'Work' (Kaleth)."},
      {{"history", "restore", "kaleth", "9"}, 4, ""},
      {{"history", "restore", "kaleth", "3"}, 1, "", true},
      {{"history", "restore", "kaleth", "3"}, 0, "Put back entry 3 (Save of 'Work'"},
      {{"exists", "kaleth", "Work"}, 4, ""},
      {{"history", "keep", "kaleth", "3"}, 0, "Kept entry 3 (Load of 'Work'"},
      {{"history", "show", "kaleth", "3"}, 0, "State: done, kept for good\n"},
      {{"history", "forget", "kaleth", "2", "--yes"}, 0, "Deleted entry 2 (Save of 'Home'"},
      {{"history", "show", "kaleth", "2"}, 0, "Operation: Load of 'Work'\n"},
      {{"history", "forget", "kaleth", "9", "--yes"}, 4, ""},
      {{"delete", "kaleth", "Nope", "--yes"}, 4, ""},
      {{"reset", "kaleth", "--yes"}, 1, "", true},
      {{"reset", "kaleth", "--yes", "--json"}, 0, R"({"result": "reset", "companion": "Kaleth", )"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE("Dornvale" + shown);
    if (c.live != nullptr) WriteFile(prefix.LiveFolder() / "Kaleth.ini", c.live);
    if (c.running) platform.processes = {std::string(Kaleth().executable)};
    const ParsedCommandLine parsed = ParseCommandLine(c.args, nullptr);
    if (ChangesFiles(parsed.command)) {
      std::vector<std::string> dry = c.args;
      dry.push_back("--dry-run");
      const auto before = Tree(prefix.root());
      const CommandAnswer would = run(dry);
      EXPECT_EQ(would.exitCode, c.code) << would.err;
      if (would.exitCode == kExitDone && !parsed.command.json) {
        EXPECT_THAT(would.out, ::testing::StartsWith("Would"));
      }
      EXPECT_EQ(Tree(prefix.root()), before);
    }
    const CommandAnswer answer = run(c.args);
    platform.processes.clear();
    EXPECT_EQ(answer.exitCode, c.code) << answer.err;
    if (c.out.empty()) {
      EXPECT_EQ(answer.out, "");
    } else {
      EXPECT_THAT(answer.out, ::testing::HasSubstr(c.out));
    }
  }
}

}  // namespace
}  // namespace tdv
