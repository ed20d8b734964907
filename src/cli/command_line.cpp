#include "command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace tdv {
namespace {

struct VerbRow {
  Verb verb;
  std::string_view name;
  bool companion;  // needs a companion (list takes one or none)
  bool profile;    // needs a profile
};

constexpr std::array<VerbRow, 15> kVerbs{{
    {Verb::Load, "load", true, true},
    {Verb::Save, "save", true, true},
    {Verb::Delete, "delete", true, true},
    {Verb::Reset, "reset", true, false},
    {Verb::Undo, "undo", true, false},
    {Verb::Redo, "redo", true, false},
    {Verb::List, "list", false, false},
    {Verb::History, "history", true, false},
    // Each names an archive as well; export --all names no companion or profile.
    {Verb::Export, "export", true, true},
    {Verb::Import, "import", false, false},
    {Verb::Exists, "exists", true, true},
    // Two words: no single argument names one; each takes an entry's number as well.
    {Verb::HistoryShow, "history show", true, false},
    {Verb::HistoryRestore, "history restore", true, false},
    {Verb::HistoryKeep, "history keep", true, false},
    {Verb::HistoryForget, "history forget", true, false},
}};

bool Numbered(Verb verb) {
  return verb == Verb::HistoryShow || verb == Verb::HistoryRestore || verb == Verb::HistoryKeep ||
         verb == Verb::HistoryForget;
}

// What --quiet and --dry-run apply to: the verbs that change a configuration.
bool Changing(Verb verb) {
  return verb != Verb::List && verb != Verb::History && verb != Verb::Export &&
         verb != Verb::Exists && verb != Verb::HistoryShow;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

const VerbRow* FindVerb(std::string_view word) {
  const std::string lower = Lower(word);
  for (const VerbRow& row : kVerbs) {
    if (row.name == lower) return &row;
  }
  return nullptr;
}

bool IsHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h" || arg == "/?" || arg == "-?";
}

std::string CompanionNames() {
  std::string names;
  for (const Companion& row : Companions()) {
    if (!names.empty()) names += ", ";
    names += row.caption;
  }
  return names;
}

ParsedCommandLine Usage(std::string error) {
  ParsedCommandLine parsed;
  parsed.kind = ParsedCommandLine::Kind::UsageError;
  parsed.error = std::move(error);
  return parsed;
}

std::string Quote(std::string_view name) {
  return "'" + std::string(name) + "'";
}

// A new name meets every rule of the window's; a name that picks a profile only has to be one a
// profile can have, since profiles keep their names from before the rules.
std::optional<std::string> NameError(const std::string& name, bool isNew) {
  if (isNew) {
    if (NewNameReason(name).empty()) return std::nullopt;
    return UnusableNameNotice(name);
  }
  if (!IsValidUtf8(name)) return "the profile name is not valid UTF-8 text, so it names no profile";
  if (IsUsableProfileName(name)) return std::nullopt;
  return "This name cannot be used for a profile: " + UnusableNameReason(name) + ".";
}

// Fields as "<length>:<bytes>", so that no text a name may hold can break the message apart.
void PutField(std::string& message, std::string_view field) {
  message += std::to_string(field.size());
  message += ':';
  message += field;
}

bool TakeField(std::string_view& message, std::string& field) {
  const auto colon = message.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::size_t length = 0;
  const auto [end, ec] = std::from_chars(message.data(), message.data() + colon, length);
  if (ec != std::errc() || end != message.data() + colon || message.size() - colon - 1 < length) {
    return false;
  }
  field = std::string(message.substr(colon + 1, length));
  message.remove_prefix(colon + 1 + length);
  return true;
}

constexpr std::string_view kCommandHead = "dornvale-command 3\n";
constexpr std::string_view kOpenHead = "dornvale-open 1\n";
constexpr std::string_view kAnswerHead = "dornvale-answer 1\n";

}  // namespace

std::string MissingConfirmation(const Command& command) {
  if (command.yes || command.companion == nullptr) return {};
  if (command.verb == Verb::Delete) {
    return "deleting asks for confirmation: add --yes to delete the profile " +
           Quote(command.profile) + " of " + std::string(command.companion->caption);
  }
  if (command.verb == Verb::Reset) {
    return "resetting asks for confirmation: add --yes to reset the configuration of " +
           std::string(command.companion->caption);
  }
  if (command.verb == Verb::HistoryForget) {
    return "forgetting asks for confirmation: add --yes to delete entry " +
           std::to_string(command.entry) + " of the history of " +
           std::string(command.companion->caption) + " for good";
  }
  return {};
}

std::string HandedOverProblem(const Command& command) {
  if (std::string missing = MissingConfirmation(command); !missing.empty()) return missing;
  const bool named = command.verb == Verb::Load || command.verb == Verb::Save ||
                     command.verb == Verb::Delete ||
                     (command.verb == Verb::Import && !command.profile.empty());
  if (named && !IsUsableProfileName(command.profile)) return UnusableNameNotice(command.profile);
  return {};
}

std::string_view VerbName(Verb verb) {
  for (const VerbRow& row : kVerbs) {
    if (row.verb == verb) return row.name;
  }
  return {};
}

std::optional<Verb> FindVerbNamed(std::string_view name) {
  if (const VerbRow* row = FindVerb(name)) return row->verb;
  return std::nullopt;
}

std::optional<int> ParseEntryNumber(std::string_view text) {
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || text[0] == '+' || ec != std::errc() || end != text.data() + text.size() ||
      number < 1) {
    return std::nullopt;
  }
  return number;
}

const Companion* FindCompanion(std::string_view name) {
  const std::string lower = Lower(name);
  for (const Companion& row : Companions()) {
    if (Lower(row.caption) == lower) return &row;
  }
  return nullptr;
}

namespace {

bool TakesValue(std::string_view arg) {
  return arg == "--as" || arg == "--to" || (kHasWinePrefixes && arg == "--wine-prefix");
}

// The verb that the words before any "--" name, from `from` on: the first that is no option nor
// an option's value, with history's second word; none when they name no verb.
std::optional<Verb> NamedVerb(const std::vector<std::string>& args, std::size_t from,
                              std::string& word) {
  std::vector<std::string> words;
  for (std::size_t i = from; i < args.size() && args[i] != "--" && words.size() < 2; ++i) {
    if (TakesValue(args[i])) {
      ++i;
    } else if (!args[i].starts_with('-') && args[i] != "/?") {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) return std::nullopt;
  word = words[0];
  if (words.size() > 1) {
    if (const auto sub = FindVerbNamed(words[0] + " " + words[1])) return sub;
  }
  return FindVerbNamed(words[0]);
}

// `help [<verb>]`, or --help among the options: the verb's own help, else the whole page.
bool AskedForHelp(const std::vector<std::string>& args, ParsedCommandLine& parsed) {
  const auto end = std::find(args.begin(), args.end(), "--");
  std::string word;
  if (std::any_of(args.begin(), end, [](const std::string& a) { return IsHelp(a); })) {
    parsed.kind = ParsedCommandLine::Kind::Help;
    parsed.helpVerb = NamedVerb(args, 0, word);
    return true;
  }
  if (Lower(args[0]) != "help") return false;
  parsed.kind = ParsedCommandLine::Kind::Help;
  parsed.helpVerb = NamedVerb(args, 1, word);
  if (!parsed.helpVerb && !word.empty()) parsed = Usage("unknown command " + Quote(word));
  return true;
}

ParsedCommandLine ParseArguments(const std::vector<std::string>& args,
                                 bool (*isFile)(const std::string& path)) {
  ParsedCommandLine parsed;
  if (args.empty()) return parsed;
  // A file opened from the file manager; a word that is a verb stays one, also where a file of
  // that name lies in the current folder.
  if (args.size() == 1 && !FindVerb(args[0]) && Lower(args[0]) != "help" &&
      !args[0].starts_with('-') && args[0] != "/?" && isFile != nullptr && isFile(args[0])) {
    return parsed;
  }
  if (AskedForHelp(args, parsed)) return parsed;
  if (args.size() == 1 && args[0] == "--version") {
    parsed.kind = ParsedCommandLine::Kind::Version;
    return parsed;
  }

  Command& command = parsed.command;
  bool asGiven = false;
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsEnd && kHasWinePrefixes &&
        (arg == "--wine-prefix" || arg.starts_with("--wine-prefix="))) {
      if (arg.size() > 13) {
        parsed.winePrefix = arg.substr(14);
      } else if (i + 1 < args.size()) {
        parsed.winePrefix = args[++i];
      }
      if (parsed.winePrefix.empty()) return Usage("--wine-prefix needs a folder");
    } else if (!optionsEnd && arg == "--box") {
      // Taken by ParseCommandLine, for the usage errors as well.
    } else if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && arg == "--json") {
      command.json = true;
    } else if (!optionsEnd && (arg == "--quiet" || arg == "-q")) {
      command.quiet = true;
    } else if (!optionsEnd && (arg == "--dry-run" || arg == "-n")) {
      command.dryRun = true;
    } else if (!optionsEnd && (arg == "--to" || arg.starts_with("--to="))) {
      const std::string number = arg.size() > 4        ? arg.substr(5)
                                 : i + 1 < args.size() ? args[++i]
                                                       : "";
      const auto entry = ParseEntryNumber(number);
      if (!entry)
        return Usage("--to needs the number of an entry of the history (1 is the newest)");
      command.entry = *entry;
    } else if (!optionsEnd && arg == "--verify") {
      command.verify = true;
    } else if (!optionsEnd && arg == "--yes") {
      command.yes = true;
    } else if (!optionsEnd && arg == "--all") {
      command.all = true;
    } else if (!optionsEnd && arg == "--replace") {
      command.replace = true;
    } else if (!optionsEnd && arg == "--force") {
      command.force = true;
    } else if (!optionsEnd && (arg == "--as" || arg.starts_with("--as="))) {
      if (arg.size() > 4) {
        command.profile = arg.substr(5);
      } else if (i + 1 < args.size()) {
        command.profile = args[++i];
      }
      if (command.profile.empty()) return Usage("--as needs a profile name");
      asGiven = true;
    } else if (!optionsEnd && arg.size() > 1 && arg.starts_with('-')) {
      return Usage("unknown option " + Quote(arg));
    } else {
      words.push_back(arg);
    }
  }
  if (words.empty()) {
    // The window, started on another prefix.
    if (!parsed.winePrefix.empty() && !parsed.box && !command.json && !command.yes) return parsed;
    return Usage("no command given");
  }
  const VerbRow* verb = FindVerb(words[0]);
  if (verb == nullptr) return Usage("unknown command " + Quote(words[0]));
  if (verb->verb == Verb::History && words.size() > 1) {
    if (const VerbRow* sub = FindVerb(words[0] + " " + words[1])) {
      verb = sub;
      words.erase(words.begin() + 1);
    }
  }
  command.verb = verb->verb;
  const bool numbered = Numbered(command.verb);
  if (command.all && command.verb != Verb::Export) return Usage("--all is for export only");
  if (command.force && command.verb != Verb::Export) return Usage("--force is for export only");
  if ((asGiven || command.replace) && command.verb != Verb::Import) {
    return Usage(std::string(asGiven ? "--as" : "--replace") + " is for import only");
  }
  const bool named = verb->companion && !command.all;
  const bool archive = command.verb == Verb::Export || command.verb == Verb::Import;
  const std::size_t wanted = 1 + (named ? 1 : 0) + (verb->profile && named ? 1 : 0) +
                             (archive ? 1 : 0) + (numbered ? 1 : 0);
  const std::size_t allowed = verb->verb == Verb::List ? 2 : wanted;
  std::string form(verb->name);
  if (command.verb == Verb::List) {
    form += " [<companion>]";
  } else if (command.all) {
    form += " --all";
  } else if (named) {
    form += " <companion>";
  }
  if (verb->profile && named) form += " <profile>";
  if (archive) form += " <file>";
  if (numbered) form += " <number>";
  if (words.size() < wanted) return Usage("missing arguments: " + form);
  if (words.size() > allowed) return Usage("too many arguments: " + form);
  if (numbered) {
    const auto entry = ParseEntryNumber(words.back());
    if (!entry) {
      return Usage("not the number of an entry of the history (1 is the newest): " +
                   Quote(words.back()));
    }
    command.entry = *entry;
    words.pop_back();
  }
  if (archive) {
    command.file = words.back();
    if (command.file.empty()) return Usage("the archive's file name is empty: " + form);
    // Not standard output: an archive is binary, and a terminal would show it as noise.
    if (command.file == "-")
      return Usage("'-' names no archive: give a file name (./- for a file named '-')");
  }
  if (command.verb == Verb::Import) {
    if (asGiven) {
      command.profile = TrimProfileName(command.profile);
      if (auto error = NameError(command.profile, true)) return Usage(*error);
    }
  } else if ((named || command.verb == Verb::List) && words.size() > 1) {
    command.companion = FindCompanion(words[1]);
    if (command.companion == nullptr) {
      return Usage("unknown companion " + Quote(words[1]) + " (one of " + CompanionNames() + ")");
    }
  }
  if (verb->profile && named) {
    // Trimmed as the name field is; the list never holds a name with blanks at its ends.
    command.profile = TrimProfileName(words[2]);
    if (auto error = NameError(command.profile, command.verb == Verb::Save)) return Usage(*error);
  }
  if ((command.quiet || command.dryRun) && !Changing(command.verb)) {
    return Usage(std::string(command.quiet ? "--quiet" : "--dry-run") +
                 " is for the verbs that change a configuration");
  }
  if (command.entry != 0 && !numbered && command.verb != Verb::Undo) {
    return Usage("--to is for undo only");
  }
  if (command.verify && command.verb != Verb::History) {
    return Usage("--verify is for history only");
  }
  const bool asks = command.verb == Verb::Delete || command.verb == Verb::Reset ||
                    command.verb == Verb::HistoryForget;
  if (command.yes && !asks) return Usage("--yes is for delete, reset and history forget only");
  if (std::string missing = MissingConfirmation(command); !missing.empty()) return Usage(missing);
  parsed.kind = ParsedCommandLine::Kind::Run;
  return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   bool (*isFile)(const std::string& path)) {
  ParsedCommandLine parsed = ParseArguments(args, isFile);
  const auto end = std::find(args.begin(), args.end(), "--");
  parsed.box = std::find(args.begin(), end, "--box") != end;
  // A script that asked for JSON reads its usage error as JSON too.
  if (parsed.kind == ParsedCommandLine::Kind::UsageError) {
    parsed.command.json = std::find(args.begin(), end, "--json") != end;
  }
  return parsed;
}

std::string UsageText(std::string_view program) {
  const std::string p(program);
  return "Usage:\n"
         "  " +
         p +
         "                                 start the window\n"
         "  " +
         p +
         " load <companion> <profile>      put a saved profile in place\n"
         "  " +
         p +
         " save <companion> <profile>      save the current configuration\n"
         "  " +
         p +
         " delete <companion> <profile> --yes\n"
         "  " +
         p +
         " reset <companion> --yes         delete the current configuration\n"
         "  " +
         p +
         " undo <companion> [--to <number>]\n"
         "                                 undo the newest operation, or until that entry\n"
         "                                 of the history is undone\n"
         "  " +
         p +
         " redo <companion>                redo what was undone last\n"
         "  " +
         p +
         " list [<companion>] [--json]     the saved profiles, * the current one\n"
         "  " +
         p +
         " history <companion> [--json] [--verify]\n"
         "                                 the earlier configurations; --verify reads every\n"
         "                                 kept file and marks what is damaged\n"
         "  " +
         p +
         " history show|restore|keep|forget <companion> <number>\n"
         "                                 an entry of the history by its number (1 the\n"
         "                                 newest): its files, put it back, keep it for\n"
         "                                 good, or delete it (forget needs --yes)\n"
         "  " +
         p +
         " exists <companion> <profile>    ends with 0 when the profile is there, else 4\n"
         "  " +
         p +
         " export <companion> <profile> <file> [--force]\n"
         "                                          write the profile's copies to an archive\n"
         "  " +
         p +
         " export --all <file> [--force]   every profile of every companion in one archive\n"
         "  " +
         p +
         " import <file> [--as <name>] [--replace]\n"
         "                                          add the archive's profiles to the lists\n"
         "  " +
         p +
         " help [<verb>] | <verb> --help   the help of one verb\n"
         "  " +
         p +
         " --help | -h | /?\n"
         "  " +
         p +
         " --version\n"
         "\n"
         "Options: --box tells what went wrong in a box, for shortcuts without a console.\n"
         "--json prints the result, or the error, as one JSON object (list and history: an\n"
         "array). --quiet (-q) prints nothing when a change is done. --dry-run (-n) tells\n"
         "what a change would do and changes nothing; it is refused where the change would\n"
         "be. -- ends the options: a name after it may start with -." +
         std::string(kHasWinePrefixes ? "\n--wine-prefix <folder> names the Wine prefix the "
                                        "companions run in (else WINEPREFIX, else ~/.wine)."
                                      : "") +
         "\n"
         "\n"
         "Companions, in any letter case: " +
         CompanionNames() +
         ".\n"
         "When a copy of the program runs, it carries out the command on its window\n"
         "(export runs on its own: it changes nothing).\n"
         "\n"
         "Import replaces no profile unasked: where a profile of the name is there already,\n"
         "it imports nothing and ends with 2, as delete does without --yes. --replace puts\n"
         "the archive's copies in its place (undo puts the old ones back); --as <name>\n"
         "imports an archive of one profile under that name. Export writes over no file\n"
         "unasked: --force lets it.\n"
         "\n"
         "Exit codes: 0 done; 1 the companion runs; 2 usage error, an import that would\n"
         "replace a profile without --replace, an export over a file without --force, or an\n"
         "archive file that is missing or cannot be read; 3 done only in part, an archive\n"
         "that was refused (the reason names the entry), or output that could not be\n"
         "written; 4 no such profile or entry of the history, a name another profile has\n"
         "in other letters, or nothing to save, undo, redo or export; 5 busy: the running\n"
         "copy shows a window or another copy holds the files, nothing was changed.\n";
}

std::string EncodeCommand(const Command& command, const std::string& liveFolder) {
  std::string message(kCommandHead);
  PutField(message, liveFolder);
  PutField(message, VerbName(command.verb));
  PutField(message, command.companion != nullptr ? command.companion->caption : "");
  PutField(message, command.profile);
  PutField(message, std::string(command.json ? "j" : "") + (command.yes ? "y" : "") +
                        (command.all ? "a" : "") + (command.replace ? "r" : "") +
                        (command.quiet ? "q" : "") + (command.dryRun ? "n" : ""));
  PutField(message, command.file);
  PutField(message, std::to_string(command.entry));
  return message;
}

std::optional<Command> DecodeCommand(std::string_view message, std::string& liveFolder) {
  if (!message.starts_with(kCommandHead)) return std::nullopt;
  message.remove_prefix(kCommandHead.size());
  std::string verb, companion, flags, entry;
  Command command;
  if (!TakeField(message, liveFolder) || !TakeField(message, verb) ||
      !TakeField(message, companion) || !TakeField(message, command.profile) ||
      !TakeField(message, flags) || !TakeField(message, command.file) ||
      !TakeField(message, entry) || !message.empty()) {
    return std::nullopt;
  }
  if (entry != "0") {
    const auto number = ParseEntryNumber(entry);
    if (!number) return std::nullopt;
    command.entry = *number;
  }
  const VerbRow* row = FindVerb(verb);
  if (row == nullptr) return std::nullopt;
  command.verb = row->verb;
  if (!companion.empty()) {
    command.companion = FindCompanion(companion);
    if (command.companion == nullptr) return std::nullopt;
  }
  command.all = flags.find('a') != std::string::npos;
  if (row->companion && !command.all && command.companion == nullptr) return std::nullopt;
  command.json = flags.find('j') != std::string::npos;
  command.yes = flags.find('y') != std::string::npos;
  command.replace = flags.find('r') != std::string::npos;
  command.quiet = flags.find('q') != std::string::npos;
  command.dryRun = flags.find('n') != std::string::npos;
  return command;
}

std::string EncodeOpenArchive(const std::string& path, const std::string& liveFolder) {
  std::string message(kOpenHead);
  PutField(message, liveFolder);
  PutField(message, path);
  return message;
}

std::optional<std::string> DecodeOpenArchive(std::string_view message, std::string& liveFolder) {
  if (!message.starts_with(kOpenHead)) return std::nullopt;
  message.remove_prefix(kOpenHead.size());
  std::string path;
  if (!TakeField(message, liveFolder) || !TakeField(message, path) || !message.empty() ||
      path.empty()) {
    return std::nullopt;
  }
  return path;
}

std::string EncodeAnswer(const CommandAnswer& answer) {
  std::string message(kAnswerHead);
  PutField(message, std::to_string(answer.exitCode));
  PutField(message, answer.out);
  PutField(message, answer.err);
  return message;
}

std::optional<CommandAnswer> DecodeAnswer(std::string_view message) {
  if (!message.starts_with(kAnswerHead)) return std::nullopt;
  message.remove_prefix(kAnswerHead.size());
  std::string code;
  CommandAnswer answer;
  if (!TakeField(message, code) || !TakeField(message, answer.out) ||
      !TakeField(message, answer.err) || !message.empty()) {
    return std::nullopt;
  }
  const auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), answer.exitCode);
  if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
  return answer;
}

}  // namespace tdv
