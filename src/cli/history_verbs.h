// The verbs on the history's entries by their number, `exists`, and what a dry run of a changing
// verb tells, over the same core functions as Earlier Configurations and the page's buttons.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "operations.h"
#include "platform.h"
#include "snapshots.h"

namespace tdv {

// history show: the entry of the command's number; only reads.
CommandAnswer ShowEntryCommand(const Command& command, Platform& platform);
// exists: 0 when the profile is listed and its copies' folder is there, else 4; says nothing
// unless asked for JSON.
CommandAnswer ExistsCommand(const Command& command, Platform& platform);

// The operation of history restore, keep, forget and undo --to on the companion's page, as the
// window runs it; `done` gets the line that tells it.
OperationResult RunHistoryVerb(const Command& command, ProfilePage& page, OperationContext& ctx,
                               std::string& done);

// What the command would change, under the same checks as the real operation and in its order
// (the companion running, the profile or the entry missing, nothing to undo), changing nothing:
// `would` gets a headline and a line for each change.
OperationResult DryRun(const Command& command, ProfilePage& page, OperationContext& ctx,
                       std::vector<std::string>& would);

// The word of a verb's result in its JSON ("loaded", "saved", ...).
std::string_view ResultWord(Verb verb);
// {"result": ..., "companion": ..., <fields>, "exitCode": 0}; each field's value is JSON already.
std::string JsonDone(const Command& command,
                     const std::vector<std::pair<std::string, std::string>>& fields);
// {"error": <the text>, "exitCode": <code>}
std::string JsonError(const std::string& text, int exitCode);

}  // namespace tdv
