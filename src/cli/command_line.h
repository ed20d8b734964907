// What the program is asked to do by its arguments: start its window, print the usage or the
// version, or run one command on a companion's profiles without a click.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions.h"
#include "platform.h"
#include "tdv_version.h"

namespace tdv {

inline constexpr std::string_view kVersionText = TDV_PRODUCT_NAME " " TDV_VERSION;

// The exit codes of a command, which scripts rely on.
enum ExitCode : int {
  kExitDone = 0,
  kExitRefused = 1,  // the companion runs
  kExitUsage = 2,
  kExitPartial = 3,  // done only in part, or stopped before any change
  kExitNoSuchProfile = 4,
  kExitBusy = 5,  // the running copy showed a window that held it up, or the folder stayed locked
  // Only between copies: the running copy works on another live folder, so the command runs on
  // its own.
  kAnswerElsewhere = -1,
};

enum class Verb {
  Load,
  Save,
  Delete,
  Reset,
  Undo,
  Redo,
  List,
  History,
  Export,
  Import,
  Exists,
  // The history's entries by number: `history show|restore|keep|forget <companion> <number>`.
  HistoryShow,
  HistoryRestore,
  HistoryKeep,
  HistoryForget,
};

struct Command {
  Verb verb = Verb::List;
  const Companion* companion = nullptr;  // none: every companion (list only)
  std::string profile;                   // load, save, delete, export; import: --as
  bool json = false;                     // list, history
  bool yes = false;                      // delete, reset
  bool all = false;                      // export --all
  bool replace = false;                  // import --replace
  std::string file;                      // export, import: the archive
  bool verify = false;                   // history: read every kept file first
  bool quiet = false;                    // the changing verbs: nothing on standard output when done
  bool dryRun = false;                   // the changing verbs: what would change, changing nothing
  int entry = 0;       // the history's entry by its number, 1 the newest (0: none); undo --to
  bool force = false;  // export --force: write over a file that is there

  bool operator==(const Command&) const = default;
};

struct ParsedCommandLine {
  enum class Kind { Window, Help, Version, Run, UsageError } kind = Kind::Window;
  Command command;  // Run; its json is set for a usage error too, which is then told as JSON
  // Help: the verb whose own help is asked for, or none for the whole page.
  std::optional<Verb> helpVerb;
  std::string error;  // UsageError: what is wrong, in one line
  // --box: what goes wrong is told in a box, for a start without a console (a shortcut).
  bool box = false;
  // --wine-prefix <folder>: the prefix the companions run in, for the window or the command.
  std::string winePrefix;
};

// `args` without the program's own name. `isFile` tells whether a path names an existing file: a
// single such argument is a file handed to the program (by the file manager), which the window
// takes. The companion's name may come in any letter case.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args,
                                   bool (*isFile)(const std::string& path));

// The usage text printed by --help, -h and /?; `program` is the name the user typed.
std::string UsageText(std::string_view program);
// One verb's help: its usage, what it does, its options, its exit codes and an example.
std::string VerbHelpText(std::string_view program, Verb verb);
// The verb a word names (`history show` is two words), in any letter case.
std::optional<Verb> FindVerbNamed(std::string_view name);

// Why a delete or reset may not run: it lacks its confirmation; empty when it has it or needs
// none.
std::string MissingConfirmation(const Command& command);
// What the copy that runs a handed-over command checks again, since anybody of the user's may
// write the message: the confirmation and the profile's name. Empty when it may run.
std::string HandedOverProblem(const Command& command);

std::string_view VerbName(Verb verb);
// The companion of this name in any letter case, or nullptr.
const Companion* FindCompanion(std::string_view name);

// The number of an entry of the history as the command line takes it: 1 or more, in decimal.
std::optional<int> ParseEntryNumber(std::string_view text);

// A command as one message for the copy of the program that runs already, and back. The live
// folder names the configuration the command is meant for: a copy that works on another one does
// not take it.
std::string EncodeCommand(const Command& command, const std::string& liveFolder);
std::optional<Command> DecodeCommand(std::string_view message, std::string& liveFolder);

// An archive opened from the file manager while a copy runs: that copy shows its import window.
std::string EncodeOpenArchive(const std::string& path, const std::string& liveFolder);
std::optional<std::string> DecodeOpenArchive(std::string_view message, std::string& liveFolder);

// What a command prints and how it ends.
struct CommandAnswer {
  int exitCode = kExitDone;
  std::string out;  // standard output
  std::string err;  // standard error

  bool operator==(const CommandAnswer&) const = default;
};

std::string EncodeAnswer(const CommandAnswer& answer);
std::optional<CommandAnswer> DecodeAnswer(std::string_view message);

}  // namespace tdv
