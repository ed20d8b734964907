#include "history_verbs.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "commands.h"
#include "live_lock.h"
#include "paths.h"
#include "settings.h"
#include "stored_page.h"

namespace tdv {
namespace {

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

std::string EntryName(const Command& command, const Snapshot& entry) {
  return "entry " + std::to_string(command.entry) + " (" + entry.label + ", " +
         TakenText(entry.takenMs, false) + ")";
}

OperationResult NoSuchEntry(const Command& command, std::size_t count) {
  return {Outcome::NoSuchProfile, "The history of " + std::string(command.companion->caption) +
                                      " has no entry " + std::to_string(command.entry) +
                                      " (it holds " + std::to_string(count) +
                                      (count == 1 ? " entry)." : " entries).")};
}

// The entry of the command's number among the entries as they are now.
const Snapshot* Numbered(const Command& command, const std::vector<Snapshot>& entries) {
  const auto index = static_cast<std::size_t>(command.entry - 1);
  return command.entry >= 1 && index < entries.size() ? &entries[index] : nullptr;
}

// Restore refuses a damaged entry, which would put back less than it kept.
std::optional<OperationResult> Damaged(Platform& fs, const Command& command,
                                       const Snapshot& entry) {
  const auto missing = MissingFromSide(fs, entry, entry.Before());
  if (!entry.damaged && missing.empty()) return std::nullopt;
  std::string text = "Nothing was restored: " + EntryName(command, entry) +
                     " is damaged, a kept file is not what was kept.";
  for (const std::string& line : missing) text += "\n" + line;
  return OperationResult{Outcome::NotDone, text};
}

// Keep and Forget change only the entry, under the history's lock as Earlier Configurations
// takes it, reading the entries again under it.
template <typename Change>
OperationResult OnEntryLocked(const Command& command, OperationContext& ctx, Change change) {
  Platform& fs = ctx.platform;
  std::unique_ptr<HeldLock> held;
  const std::string lockPath = LiveLockPath(fs, PathBuilder(fs.UserAppDataFolder()).LiveFolder());
  if (const FsResult locked = HoldHistory(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
    return {locked.busy ? Outcome::Busy : Outcome::NotDone, LiveLockNotice(lockPath, locked)};
  }
  auto entries = ListSnapshots(fs, *command.companion);
  Snapshot* entry = const_cast<Snapshot*>(Numbered(command, entries));
  if (entry == nullptr) return NoSuchEntry(command, entries.size());
  return change(*entry);
}

std::string FileLine(const PathBuilder& paths, std::string_view verb, std::string_view file) {
  return std::string(verb) + " " + paths.LiveFile(file);
}

// The live files an undo, redo or restore puts back from a side, and what becomes of each.
void SideChanges(const PathBuilder& paths, const Companion& row, const Snapshot& entry,
                 const SnapshotSide& side, std::vector<std::string>& would) {
  if (!entry.OfLiveFiles() && !side.folderThere) {
    would.push_back("  deletes the profile " + Quoted(entry.profile) + ": " +
                    paths.ProfileFolder(row, entry.profile));
    return;
  }
  for (const SnapshotFile& file : side.files) {
    const std::string target = entry.OfLiveFiles()
                                   ? paths.LiveFile(file.name)
                                   : paths.ProfileFile(row, entry.profile, file.name);
    would.push_back("  " + std::string(file.present ? "puts back " : "deletes ") + target +
                    (file.present ? " (" + std::to_string(file.size) + " bytes)" : ""));
  }
  if (side.files.empty()) would.push_back("  changes no file");
}

}  // namespace

std::string_view ResultWord(Verb verb) {
  switch (verb) {
    case Verb::Load:
      return "loaded";
    case Verb::Save:
      return "saved";
    case Verb::Delete:
      return "deleted";
    case Verb::Reset:
      return "reset";
    case Verb::Undo:
      return "undone";
    case Verb::Redo:
      return "redone";
    case Verb::Import:
      return "imported";
    case Verb::Export:
      return "exported";
    case Verb::HistoryRestore:
      return "restored";
    case Verb::HistoryKeep:
      return "kept";
    case Verb::HistoryForget:
      return "forgotten";
    default:
      return VerbName(verb);
  }
}

std::string JsonDone(const Command& command,
                     const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string json = "{\"result\": " + JsonString(ResultWord(command.verb));
  if (command.dryRun) json += ", \"dryRun\": true";
  if (command.companion != nullptr)
    json += ", \"companion\": " + JsonString(command.companion->caption);
  if (!command.profile.empty()) json += ", \"profile\": " + JsonString(command.profile);
  for (const auto& [name, value] : fields) json += ", " + JsonString(name) + ": " + value;
  return json + ", \"exitCode\": 0}\n";
}

std::string JsonError(const std::string& text, int exitCode) {
  std::string message = text;
  while (!message.empty() && message.back() == '\n') message.pop_back();
  return "{\"error\": " + JsonString(message) + ", \"exitCode\": " + std::to_string(exitCode) +
         "}\n";
}

CommandAnswer ShowEntryCommand(const Command& command, Platform& platform) {
  const auto entries = ListSnapshots(platform, *command.companion);
  const Snapshot* entry = Numbered(command, entries);
  if (entry == nullptr) {
    return {kExitNoSuchProfile, {}, NoSuchEntry(command, entries.size()).message + "\n"};
  }
  const auto missing = MissingFromSide(platform, *entry, entry->Before());
  const bool damaged = entry->damaged || !missing.empty();
  CommandAnswer answer;
  if (command.json) {
    std::string files;
    for (const SnapshotFile& f : entry->files) {
      files += std::string(files.empty() ? "" : ", ") + "{\"name\": " + JsonString(f.name) +
               ", \"present\": " + (f.present ? "true" : "false") +
               ", \"size\": " + std::to_string(f.size) + "}";
    }
    answer.out =
        "{\"number\": " + std::to_string(command.entry) + ", \"id\": " + JsonString(entry->id) +
        ", \"taken\": " + JsonString(TakenText(entry->takenMs, true)) +
        ", \"label\": " + JsonString(entry->label) +
        ", \"profile\": " + JsonString(entry->profile) +
        ", \"caption\": " + JsonString(entry->caption) +
        ", \"state\": " + JsonString(StateName(entry->state)) +
        ", \"kept\": " + (entry->kept ? "true" : "false") +
        ", \"damaged\": " + (damaged ? "true" : "false") + ", \"files\": [" + files + "]}\n";
    return answer;
  }
  std::string& out = answer.out;
  out = "Entry " + std::to_string(command.entry) + " of the history of " +
        std::string(command.companion->caption) + "\n";
  out += "Operation: " + entry->label + "\n";
  out += "Taken: " + TakenText(entry->takenMs, false) + "\n";
  out += "Profile: " +
         (entry->OfLiveFiles() ? std::string("(the live files)") : Quoted(entry->profile)) + "\n";
  out +=
      "Caption then: " + (entry->caption.empty() ? std::string("(none)") : entry->caption) + "\n";
  out += "State: " + std::string(StateName(entry->state)) + (entry->kept ? ", kept for good" : "") +
         (damaged ? ", damaged" : "") + "\n";
  out += "Files kept:\n";
  for (const SnapshotFile& f : entry->files) {
    out +=
        "  " + f.name + "\t" + (f.present ? std::to_string(f.size) + " bytes" : "not there") + "\n";
  }
  if (entry->files.empty()) out += "  (none)\n";
  for (const std::string& line : missing) out += "Missing: " + line + "\n";
  return answer;
}

CommandAnswer ExistsCommand(const Command& command, Platform& platform) {
  const PathBuilder paths(platform.UserAppDataFolder());
  bool there = false;
  // Asking must not make a settings file where there is none.
  if (platform.FileExists(paths.SettingsFile())) {
    SettingsStore store(platform);
    StoredPage page(store, *command.companion);
    there = page.Select(command.profile) &&
            platform.FolderExists(paths.ProfileFolder(*command.companion, page.ListText()));
  }
  CommandAnswer answer{there ? kExitDone : kExitNoSuchProfile, {}, {}};
  if (command.json) {
    answer.out = "{\"companion\": " + JsonString(command.companion->caption) +
                 ", \"profile\": " + JsonString(command.profile) +
                 ", \"exists\": " + (there ? "true" : "false") +
                 ", \"exitCode\": " + std::to_string(answer.exitCode) + "}\n";
  }
  return answer;
}

OperationResult RunHistoryVerb(const Command& command, ProfilePage& page, OperationContext& ctx,
                               std::string& done) {
  const Companion& row = *command.companion;
  Platform& fs = ctx.platform;
  const std::string of = std::string(row.caption);
  switch (command.verb) {
    case Verb::HistoryRestore: {
      const auto entries = ListSnapshots(fs, row);
      const Snapshot* entry = Numbered(command, entries);
      if (entry == nullptr) return NoSuchEntry(command, entries.size());
      if (auto damaged = Damaged(fs, command, *entry)) return *damaged;
      const Snapshot chosen = *entry;
      done = "Put back " + EntryName(command, chosen) + " of " + of + "; undo takes it back.";
      return RestoreSnapshot(row, page, ctx, chosen,
                             "Restore of " + TakenText(chosen.takenMs, false));
    }
    case Verb::HistoryKeep:
      return OnEntryLocked(command, ctx, [&](Snapshot& entry) -> OperationResult {
        done = "Kept " + EntryName(command, entry) + " of " + of + " for good: it never ages out.";
        if (entry.kept) return {};
        entry.kept = true;
        if (const FsResult written = WriteManifest(fs, entry); !written.ok()) {
          return {Outcome::NotDone, "The earlier configuration could not be marked:\n\n" +
                                        JoinPath(entry.folder, kSnapshotManifestName) + "\n    " +
                                        written.reason};
        }
        return {};
      });
    case Verb::HistoryForget:
      return OnEntryLocked(command, ctx, [&](Snapshot& entry) -> OperationResult {
        done = "Deleted " + EntryName(command, entry) + " from the history of " + of + ".";
        if (const FsResult removed = RemoveSnapshot(fs, entry); !removed.ok()) {
          return {Outcome::NotDone, "The earlier configuration could not be deleted:\n\n" +
                                        entry.folder + "\n    " + removed.reason};
        }
        return {};
      });
    case Verb::Undo: {
      // Undo after undo until the entry is undone: each takes the newest that stands, as Ctrl+Z
      // does, so every newer operation is undone first.
      auto entries = ListSnapshots(fs, row);
      const Snapshot* target = Numbered(command, entries);
      if (target == nullptr) return NoSuchEntry(command, entries.size());
      const std::string id = target->id;
      const std::string name = EntryName(command, *target);
      if (target->state != EntryState::Done)
        return {Outcome::Declined, name + " is undone already."};
      if (target->damaged) {
        return {Outcome::NotDone, name + " is damaged: undo goes past it, so it cannot be undone."};
      }
      int undone = 0;
      for (int step = 0; step < command.entry; ++step) {
        const OperationResult result = UndoLastChange(row, page, ctx);
        if (result.outcome != Outcome::Done) {
          if (undone > 0 && result.outcome != Outcome::Busy)
            return {Outcome::Partial, result.message};
          return result;
        }
        ++undone;
        entries = ListSnapshots(fs, row);
        const auto it = std::find_if(entries.begin(), entries.end(),
                                     [&](const Snapshot& e) { return e.id == id; });
        if (it == entries.end() || it->state != EntryState::Done) break;
      }
      done = "Undid " + std::to_string(undone) + (undone == 1 ? " operation" : " operations") +
             " of " + of + ", down to " + name + ".";
      return {};
    }
    default:
      return {Outcome::Declined, {}};
  }
}

OperationResult DryRun(const Command& command, ProfilePage& page, OperationContext& ctx,
                       std::vector<std::string>& would) {
  const Companion& row = *command.companion;
  Platform& fs = ctx.platform;
  const PathBuilder paths(fs.UserAppDataFolder());
  const std::string of = std::string(row.caption);
  // Asked where the real operation asks, after the checks that come before it there; Delete,
  // Keep and Forget run while the companion runs.
  const auto running = [&]() -> std::optional<OperationResult> {
    if (!IsProcessRunning(fs, row.executable)) return std::nullopt;
    return OperationResult{Outcome::Refused, std::string(row.runningMessage)};
  };
  // The real step waits for the folder's lock; so does its dry run, also in the window, which
  // holds none for a command. Where its file is missing no copy holds it, and none is made.
  std::unique_ptr<HeldLock> held;
  const std::string lockPath = LiveLockPath(fs, paths.LiveFolder());
  if (fs.FileExists(lockPath)) {
    if (const FsResult locked = HoldHistory(fs, lockPath, kLiveLockWaitMs, held); !locked.ok()) {
      return {locked.busy ? Outcome::Busy : Outcome::NotDone, LiveLockNotice(lockPath, locked)};
    }
  }
  const auto entries = ListSnapshots(fs, row);
  switch (command.verb) {
    case Verb::Load: {
      // The profile is picked from the list before the operation starts.
      const std::string& name = command.profile;
      if (!page.ListHolds(name)) return {Outcome::NoSuchProfile, {}};
      if (auto refused = running()) return *refused;
      if (!IsUsableProfileName(name) || !fs.FolderExists(paths.ProfileFolder(row, name))) {
        return {Outcome::NoSuchProfile, {}};
      }
      would.push_back("Would load the profile " + Quoted(name) + " of " + of + ":");
      for (const auto file : row.liveFiles) {
        const bool copy = fs.FileExists(paths.ProfileFile(row, name, file));
        if (copy || fs.FileExists(paths.LiveFile(file))) {
          would.push_back("  " + FileLine(paths, copy ? "replaces" : "deletes", file));
        }
      }
      break;
    }
    case Verb::Save: {
      if (auto refused = running()) return *refused;
      const std::string folder = paths.ProfileFolder(row, command.profile);
      would.push_back("Would save the profile " + Quoted(command.profile) + " of " + of +
                      (fs.FolderExists(folder) ? ", over its copies:" : ", a new profile:"));
      for (const auto file : row.liveFiles) {
        if (fs.FileExists(paths.LiveFile(file))) {
          would.push_back("  copies " + paths.LiveFile(file) + " to " +
                          paths.ProfileFile(row, command.profile, file));
        }
      }
      if (!page.ListHolds(command.profile)) would.push_back("  adds it to the list");
      break;
    }
    case Verb::Delete: {
      const std::string& name = command.profile;
      if (!page.ListHolds(name)) return {Outcome::NoSuchProfile, {}};
      would.push_back("Would delete the profile " + Quoted(name) + " of " + of + ":");
      if (IsUsableProfileName(name) && fs.FolderExists(paths.ProfileFolder(row, name))) {
        would.push_back("  moves " + paths.ProfileFolder(row, name) + " into the history");
      }
      would.push_back("  removes it from the list");
      break;
    }
    case Verb::Reset:
      if (auto refused = running()) return *refused;
      would.push_back("Would reset the configuration of " + of + ":");
      for (const auto file : row.liveFiles) {
        if (fs.FileExists(paths.LiveFile(file)))
          would.push_back("  " + FileLine(paths, "deletes", file));
      }
      if (!row.resetOnlyFile.empty() && fs.FileExists(paths.LiveFile(row.resetOnlyFile))) {
        would.push_back("  " + FileLine(paths, "deletes", row.resetOnlyFile));
      }
      break;
    case Verb::Undo:
    case Verb::Redo: {
      const Snapshot* target = command.entry != 0 ? Numbered(command, entries) : nullptr;
      if (command.entry != 0) {
        if (target == nullptr) return NoSuchEntry(command, entries.size());
        if (target->state != EntryState::Done) {
          return {Outcome::Declined, EntryName(command, *target) + " is undone already."};
        }
        if (target->damaged)
          return {Outcome::NotDone, EntryName(command, *target) + " is damaged."};
      }
      const Snapshot* next = command.verb == Verb::Undo ? NextUndo(entries) : NextRedo(entries);
      if (next == nullptr) return {Outcome::Declined, {}};
      if (auto refused = running()) return *refused;
      if (command.verb == Verb::Redo) {
        would.push_back("Would redo the " + next->label + " (" + of + "):");
        SideChanges(paths, row, *next, *next->after, would);
        break;
      }
      // Newest first, as the undos would run, down to the entry asked for.
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const Snapshot& entry = entries[i];
        if (entry.state != EntryState::Done || entry.damaged) continue;
        would.push_back("Would undo entry " + std::to_string(i + 1) + ", the " + entry.label +
                        " (" + of + "):");
        SideChanges(paths, row, entry, entry.Before(), would);
        if (target == nullptr || &entry == target) break;
      }
      break;
    }
    case Verb::HistoryRestore:
    case Verb::HistoryKeep:
    case Verb::HistoryForget: {
      const Snapshot* entry = Numbered(command, entries);
      if (entry == nullptr) return NoSuchEntry(command, entries.size());
      const std::string name = EntryName(command, *entry);
      if (command.verb == Verb::HistoryRestore) {
        if (auto damaged = Damaged(fs, command, *entry)) return *damaged;
        if (auto refused = running()) return *refused;
        would.push_back("Would put back " + name + " of " + of + ", as a new entry:");
        SideChanges(paths, row, *entry, entry->Before(), would);
      } else if (command.verb == Verb::HistoryKeep) {
        would.push_back(entry->kept ? name + " of " + of + " is kept for good already."
                                    : "Would keep " + name + " of " + of + " for good.");
      } else {
        would.push_back("Would delete " + name + " from the history of " + of + ":");
        would.push_back("  removes " + entry->folder);
      }
      break;
    }
    default:
      return {Outcome::Declined, {}};
  }
  return {};
}

}  // namespace tdv
