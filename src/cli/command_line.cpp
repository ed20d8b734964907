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

constexpr std::array<VerbRow, 10> kVerbs{{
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
}};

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

constexpr std::string_view kCommandHead = "dornvale-command 2\n";
constexpr std::string_view kOpenHead = "dornvale-open 1\n";
constexpr std::string_view kAnswerHead = "dornvale-answer 1\n";

}  // namespace

std::string_view VerbName(Verb verb) {
  for (const VerbRow& row : kVerbs) {
    if (row.verb == verb) return row.name;
  }
  return {};
}

const Companion* FindCompanion(std::string_view name) {
  const std::string lower = Lower(name);
  for (const Companion& row : Companions()) {
    if (Lower(row.caption) == lower) return &row;
  }
  return nullptr;
}

namespace {

ParsedCommandLine ParseArguments(const std::vector<std::string>& args,
                                 bool (*isFile)(const std::string& path)) {
  ParsedCommandLine parsed;
  if (args.empty()) return parsed;
  // A file opened from the file manager; a word that is a verb stays one, also where a file of
  // that name lies in the current folder.
  if (args.size() == 1 && !FindVerb(args[0]) && !args[0].starts_with('-') && args[0] != "/?" &&
      isFile != nullptr && isFile(args[0])) {
    return parsed;
  }
  // After "--" every word is a name, "--help" too.
  const auto names = std::find(args.begin(), args.end(), "--");
  if (std::any_of(args.begin(), names, [](const std::string& a) { return IsHelp(a); })) {
    parsed.kind = ParsedCommandLine::Kind::Help;
    return parsed;
  }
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
  command.verb = verb->verb;
  if (command.all && command.verb != Verb::Export) return Usage("--all is for export only");
  if (command.force && command.verb != Verb::Export) return Usage("--force is for export only");
  if ((asGiven || command.replace) && command.verb != Verb::Import) {
    return Usage(std::string(asGiven ? "--as" : "--replace") + " is for import only");
  }
  const bool named = verb->companion && !command.all;
  const bool archive = command.verb == Verb::Export || command.verb == Verb::Import;
  const std::size_t wanted =
      1 + (named ? 1 : 0) + (verb->profile && named ? 1 : 0) + (archive ? 1 : 0);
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
  if (words.size() < wanted) return Usage("missing arguments: " + form);
  if (words.size() > allowed) return Usage("too many arguments: " + form);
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
  if (command.json && command.verb != Verb::List && command.verb != Verb::History) {
    return Usage("--json is for list and history only");
  }
  if (command.verify && command.verb != Verb::History) {
    return Usage("--verify is for history only");
  }
  if (command.yes && command.verb != Verb::Delete && command.verb != Verb::Reset) {
    return Usage("--yes is for delete and reset only");
  }
  if (!command.yes && command.verb == Verb::Delete) {
    return Usage("deleting asks for confirmation: add --yes to delete the profile " +
                 Quote(command.profile) + " of " + std::string(command.companion->caption));
  }
  if (!command.yes && command.verb == Verb::Reset) {
    return Usage("resetting asks for confirmation: add --yes to reset the configuration of " +
                 std::string(command.companion->caption));
  }
  parsed.kind = ParsedCommandLine::Kind::Run;
  return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   bool (*isFile)(const std::string& path)) {
  ParsedCommandLine parsed = ParseArguments(args, isFile);
  const auto end = std::find(args.begin(), args.end(), "--");
  parsed.box = std::find(args.begin(), end, "--box") != end;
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
         " undo <companion>                undo the newest operation\n"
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
         " --help | -h | /?\n"
         "  " +
         p +
         " --version\n"
         "\n"
         "Options: --box tells what went wrong in a box, for shortcuts without a console." +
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
         "written; 4 no such profile, a name another profile has in other letters, or\n"
         "nothing to save, undo, redo or export; 5 busy: the running copy shows a window or\n"
         "another copy holds the files, nothing was changed.\n";
}

std::string EncodeCommand(const Command& command, const std::string& liveFolder) {
  std::string message(kCommandHead);
  PutField(message, liveFolder);
  PutField(message, VerbName(command.verb));
  PutField(message, command.companion != nullptr ? command.companion->caption : "");
  PutField(message, command.profile);
  PutField(message, std::string(command.json ? "j" : "") + (command.yes ? "y" : "") +
                        (command.all ? "a" : "") + (command.replace ? "r" : ""));
  PutField(message, command.file);
  return message;
}

std::optional<Command> DecodeCommand(std::string_view message, std::string& liveFolder) {
  if (!message.starts_with(kCommandHead)) return std::nullopt;
  message.remove_prefix(kCommandHead.size());
  std::string verb, companion, flags;
  Command command;
  if (!TakeField(message, liveFolder) || !TakeField(message, verb) ||
      !TakeField(message, companion) || !TakeField(message, command.profile) ||
      !TakeField(message, flags) || !TakeField(message, command.file) || !message.empty()) {
    return std::nullopt;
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
