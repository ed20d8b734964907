// The help of each verb, for `help <verb>` and `<verb> --help`: short enough to read at a glance,
// with the one line a script author copies.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "command_line.h"

namespace tdv {
namespace {

struct VerbHelp {
  Verb verb;
  std::string_view usage;    // after the program's name
  std::string_view what;     // one or two lines
  std::string_view options;  // one line each, indented
  std::string_view exits;    // the codes other than 0 and 2 that the verb ends with
  std::string_view example;  // after the program's name
};

constexpr std::string_view kChangeOptions =
    "  --dry-run, -n   tell what would change, change nothing\n"
    "  --quiet, -q     print nothing when done\n"
    "  --json          the result or the error as one JSON object\n";

constexpr std::array<VerbHelp, 15> kHelp{{
    {Verb::Load, "load <companion> <profile>",
     "Puts the profile's copies in place of the companion's live files.", kChangeOptions,
     "1 the companion runs; 3 done in part; 4 no such profile; 5 busy", "load kaleth Work"},
    {Verb::Save, "save <companion> <profile>",
     "Saves the companion's live files as the profile, made or replaced.", kChangeOptions,
     "1 the companion runs; 3 done in part; 4 the name is not usable; 5 busy",
     "save kaleth \"Evening game\""},
    {Verb::Delete, "delete <companion> <profile> --yes",
     "Deletes the profile and its copies; undo puts them back.",
     "  --yes           confirms the delete (asked for, also with --dry-run)\n",
     "3 done in part; 4 no such profile; 5 busy", "delete kaleth Old --yes"},
    {Verb::Reset, "reset <companion> --yes",
     "Deletes the companion's live files, as a first start finds them; undo puts them back.",
     "  --yes           confirms the reset (asked for, also with --dry-run)\n",
     "1 the companion runs; 3 done in part; 5 busy", "reset kaleth --yes"},
    {Verb::Undo, "undo <companion> [--to <number>]",
     "Undoes the newest operation that stands; with --to, each one until the entry of that\n"
     "number (history <companion> shows them) is undone.",
     "  --to <number>   undo until this entry is undone\n",
     "1 the companion runs; 3 done in part; 4 nothing to undo, or no such entry; 5 busy",
     "undo kaleth --to 3"},
    {Verb::Redo, "redo <companion>", "Redoes the oldest operation undone since the last one.", "",
     "1 the companion runs; 3 done in part; 4 nothing to redo; 5 busy", "redo kaleth"},
    {Verb::List, "list [<companion>] [--json]",
     "The saved profiles, one a line as <companion> TAB <profile>, with TAB * after the\n"
     "current one.",
     "  --json          an array of {\"companion\", \"profiles\", \"current\"}\n", "",
     "list kaleth --json"},
    {Verb::History, "history <companion> [--json] [--verify]",
     "The earlier configurations, newest first, each with its number for the history verbs:\n"
     "history show|restore|keep|forget <companion> <number> (help history show, ...).",
     "  --json          an array of entries: number, id, taken, label, profile, state, kept,\n"
     "                  damaged\n"
     "  --verify        read every kept file first and mark what is damaged\n",
     "3 a kept file is damaged (--verify); 5 busy", "history kaleth"},
    {Verb::Export, "export <companion> <profile> <file> | export --all <file>",
     "Writes the profile's copies, or every profile of every companion, to an archive.",
     "  --all           every profile of every companion\n"
     "  --json          the result or the error as one JSON object\n",
     "3 the archive could not be written; 4 no such profile", "export --all ~/profiles.dornvale"},
    {Verb::Import, "import <file> [--as <name>] [--replace]",
     "Adds the archive's profiles to the lists; a profile there already is replaced only\n"
     "with --replace (undo puts the old one back).",
     "  --as <name>     import an archive of one profile under this name\n"
     "  --replace       put the archive's copies in place of a profile there already\n",
     "2 a profile is there already; 3 the archive was refused or done in part; 5 busy",
     "import work.dornvale --as Work2"},
    {Verb::Exists, "exists <companion> <profile>",
     "Ends with 0 when the profile is listed and its copies are there (so load finds it),\n"
     "with 4 when not; prints nothing.",
     "  --json          {\"companion\", \"profile\", \"exists\", \"exitCode\"}\n",
     "4 no such profile", "exists kaleth \"$(date +%A)\" && Dornvale load kaleth \"$(date +%A)\""},
    {Verb::HistoryShow, "history show <companion> <number>",
     "The entry of that number (1 is the newest): its operation, time, profile, caption,\n"
     "state and the files it keeps with their sizes.",
     "  --json          the entry as one JSON object\n", "4 no such entry",
     "history show kaleth 1"},
    {Verb::HistoryRestore, "history restore <companion> <number>",
     "Puts the entry's before side back, as Restore in Earlier Configurations does: an\n"
     "operation of its own, which undo takes back.",
     kChangeOptions,
     "1 the companion runs; 3 done in part, or the entry is damaged; 4 no such\n"
     "entry; 5 busy",
     "history restore kaleth 4"},
    {Verb::HistoryKeep, "history keep <companion> <number>",
     "Keeps the entry for good: it never ages out.", kChangeOptions,
     "3 the entry could not be marked; 4 no such entry; 5 busy", "history keep kaleth 2"},
    {Verb::HistoryForget, "history forget <companion> <number> --yes",
     "Deletes the entry from the history; it can no longer be put back.",
     "  --yes           confirms the delete (asked for, also with --dry-run)\n",
     "3 the entry could not be deleted; 4 no such entry; 5 busy", "history forget kaleth 7 --yes"},
}};

}  // namespace

std::string VerbHelpText(std::string_view program, Verb verb) {
  const std::string p(program);
  for (const VerbHelp& row : kHelp) {
    if (row.verb != verb) continue;
    std::string text =
        "Usage: " + p + " " + std::string(row.usage) + "\n\n" + std::string(row.what) + "\n";
    std::string options(row.options);
    // Every verb that changes a configuration takes the three.
    const bool changing = verb == Verb::Delete || verb == Verb::Reset || verb == Verb::Undo ||
                          verb == Verb::Redo || verb == Verb::Import || verb == Verb::HistoryForget;
    if (changing) options += kChangeOptions;
    text += "\nOptions:\n" + options;
    // In the order of the codes, the two that every verb has among them.
    std::vector<std::string> codes{"0 done", "2 usage error"};
    for (std::string_view rest = row.exits; !rest.empty();) {
      const auto end = std::min(rest.find("; "), rest.size());
      codes.emplace_back(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 2, rest.size()));
    }
    std::stable_sort(codes.begin(), codes.end(),
                     [](const std::string& a, const std::string& b) { return a[0] < b[0]; });
    text += "\nExit codes:";
    for (const std::string& code : codes) text += (&code == &codes.front() ? " " : "; ") + code;
    text += ".\n";
    return text + "\nExample:\n  " + p + " " + std::string(row.example) + "\n";
  }
  return UsageText(program);
}

}  // namespace tdv
