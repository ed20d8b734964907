#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "history_verbs.h"
#include "live_lock.h"
#include "paths.h"
#include "settings.h"
#include "snapshots.h"
#include "stored_page.h"

namespace tdv {
namespace {

class NoWindow : public WindowService {
 public:
  void SetWindowCaption(const std::string&) override {}
  void SetBusyCursor(bool) override {}
};

// The page of a companion before there is a settings file: no list, no caption. A dry run looks
// at it rather than at a store, which would make the file as it ends.
class EmptyPage : public ProfilePage {
 public:
  std::string ListText() const override { return {}; }
  bool ListHolds(std::string_view) const override { return false; }
  void AppendToList(const std::string&) override {}
  void RemoveSelectedEntry() override {}
  std::vector<std::string> ListItems() const override { return {}; }
  void SetListItems(const std::vector<std::string>&) override {}
  std::string NameText() const override { return {}; }
  void SetNameText(const std::string&) override {}
  void SetButtonEnabled(PageButton, bool) override {}
  void SetProfileCaption(const std::string&) override {}
  std::string ProfileCaption() const override { return {}; }
};

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

std::string Of(const Command& command) {
  return std::string(command.companion->caption);
}

// The current profile a page's caption names, or empty.
std::string CurrentOf(const std::string& caption) {
  return caption.starts_with(kCurrentProfilePrefix) ? caption.substr(kCurrentProfilePrefix.size())
                                                    : std::string();
}

std::string DoneText(const Command& command, const std::string& entry) {
  switch (command.verb) {
    case Verb::Load:
      return "Loaded the profile " + Quoted(command.profile) + " of " + Of(command) + ".";
    case Verb::Save:
      return "Saved the profile " + Quoted(command.profile) + " of " + Of(command) + ".";
    case Verb::Delete:
      return "Deleted the profile " + Quoted(command.profile) + " of " + Of(command) + ".";
    case Verb::Reset:
      return "Reset the configuration of " + Of(command) + ".";
    case Verb::Undo:
      return "Undid the " + entry + " (" + Of(command) + ").";
    case Verb::Redo:
      return "Redid the " + entry + " (" + Of(command) + ").";
    default:
      return {};
  }
}

}  // namespace

std::string TakenText(std::int64_t ms, bool iso) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(ms)};
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{floor<seconds>(at - day)};
  char text[32];
  std::snprintf(text, sizeof text,
                iso ? "%04d-%02u-%02uT%02d:%02d:%02dZ" : "%04d-%02u-%02u %02d:%02d:%02d UTC",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
  return text;
}

// The profile an entry is about: the one whose copies it keeps, or for a Load, which keeps only
// the live files, the one loaded, as its label names it. Nothing for the live files alone.
std::string EntryProfile(const Snapshot& entry) {
  constexpr std::string_view kLoad = "Load of '";
  if (!entry.profile.empty()) return entry.profile;
  if (entry.label.size() > kLoad.size() && entry.label.starts_with(kLoad) &&
      entry.label.ends_with('\'')) {
    return entry.label.substr(kLoad.size(), entry.label.size() - kLoad.size() - 1);
  }
  return {};
}

std::string_view StateName(EntryState state) {
  switch (state) {
    case EntryState::Done:
      return "done";
    case EntryState::Undone:
      return "undone";
    case EntryState::Ended:
      return "ended";
  }
  return {};
}

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

bool ChangesFiles(const Command& command) {
  return command.verb != Verb::List && command.verb != Verb::History &&
         command.verb != Verb::Export && command.verb != Verb::Exists &&
         command.verb != Verb::HistoryShow;
}

OperationResult StoredCommandPages::Run(const Companion& row, const std::string& select,
                                        const Operation& operation) {
  // The operation takes the lock itself; held from here, the list it picks from is the one it
  // works on, and a second command waits for the whole of this one.
  std::unique_ptr<HeldLock> held;
  const std::string lockPath =
      LiveLockPath(platform_, PathBuilder(platform_.UserAppDataFolder()).LiveFolder());
  if (const FsResult locked = changesNothing && !platform_.FileExists(lockPath)
                                  ? FsResult::Success()
                                  : HoldLiveLock(platform_, lockPath, kLiveLockWaitMs, held);
      !locked.ok()) {
    return {locked.busy ? Outcome::Busy : Outcome::NotDone, LiveLockNotice(lockPath, locked)};
  }
  if (changesNothing &&
      !platform_.FileExists(PathBuilder(platform_.UserAppDataFolder()).SettingsFile())) {
    EmptyPage page;
    AnsweringDialogs dialogs;
    NoWindow window;
    OperationContext ctx{platform_, dialogs, window};
    if (!select.empty()) return {Outcome::NoSuchProfile, {}};
    return operation(page, ctx);
  }
  // No window tells a failed settings write here: the command's answer has to.
  AnsweringDialogs settingsNotices;
  SettingsWriteReport report(settingsNotices);
  SettingsStore store(platform_, &report);
  // The list entry and the caption of the change would be lost with a settings file that cannot
  // be used, and the window, which warns of it, would not show the change: found before the
  // first change, the command changes nothing and says why.
  store.Reload();
  if (store.Unusable()) {
    return {Outcome::NotDone,
            "The settings file cannot be used, so nothing was done: the list of "
            "profiles and the current profile of " +
                std::string(row.caption) + " could not be kept.\n\n" + report.failure()};
  }
  StoredPage page(store, row);
  AnsweringDialogs dialogs;
  NoWindow window;
  OperationContext ctx{platform_, dialogs, window};
  // A step a killed run left unfinished is put right first: it may change the list picked from.
  if (OperationResult recovered =
          changesNothing ? OperationResult{} : RecoverUnfinishedStep(row, page, ctx);
      recovered.outcome != Outcome::Done) {
    return recovered;
  }
  for (const std::string& text : dialogs.told) notes_ += text + "\n";
  dialogs.told.clear();
  if (!select.empty()) {
    // Another spelling of a listed name picks that profile, as the window's rules make them one.
    const std::optional<std::string> same = FindSameProfile(page.Items(), select);
    if (!same || !page.Select(*same)) return {Outcome::NoSuchProfile, {}};
  }
  OperationResult result = operation(page, ctx);
  if (changesNothing) return result;
  // One more try, as the window would make with its next change; what it cannot write now is
  // lost when the command ends.
  store.Flush();
  if (result.outcome == Outcome::Done && store.HasUnwrittenChanges() && !report.failure().empty()) {
    // The files changed, but the list and caption that say so could not be kept: the next run
    // would not know of the change.
    result = {Outcome::Partial,
              "The files of " + std::string(row.caption) +
                  " were changed, but the settings file could not be written, so its list "
                  "of profiles and its current profile do not show the change:\n\n" +
                  report.failure()};
  }
  return result;
}

namespace {

// The window saves an empty profile from a companion without files; a script asking for a copy
// of files that are not there gets told instead.
bool HasLiveFile(Platform& platform, const Companion& row) {
  const PathBuilder paths(platform.UserAppDataFolder());
  return std::any_of(row.liveFiles.begin(), row.liveFiles.end(), [&](std::string_view file) {
    return platform.FileExists(paths.LiveFile(file));
  });
}

OperationResult NothingToSave(const Command& command) {
  return {Outcome::NoSuchProfile, Of(command) + " has no configuration file to save, so the " +
                                      "profile " + Quoted(command.profile) +
                                      " was not made: nothing to save."};
}

CommandAnswer Failed(int code, const std::string& text) {
  return {code, {}, text + "\n"};
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

CommandAnswer ImportArchive(const Command& command, Platform& platform, CommandPages& pages,
                            ArchiveTools& tools) {
  const std::string& archive = command.file;
  // A file that is not there or cannot be read is a mistake in the command, not a bad archive.
  std::unique_ptr<FileReader> reader;
  if (const FsResult opened = platform.FolderExists(archive)
                                  ? FsResult::Failure("it is a folder, not an archive")
                                  : platform.OpenForReading(archive, reader);
      !opened.ok()) {
    return Failed(kExitUsage, "The archive was not imported, and nothing was changed: " + archive +
                                  "\n    " +
                                  (opened.kind == FsResult::Kind::NotFound
                                       ? "There is no such file."
                                       : "It could not be read: " + opened.reason + "."));
  }
  reader.reset();
  ArchiveContents contents;
  if (auto refusal = ReadArchive(tools, archive, contents)) {
    return Failed(kExitPartial, ImportRefusalNotice(archive, *refusal));
  }
  if (!command.profile.empty() && contents.profiles.size() != 1) {
    return Failed(kExitUsage, "--as names the profile of an archive of one profile; " + archive +
                                  " holds " +
                                  Counted(contents.profiles.size(), "profile", "profiles") +
                                  ". Nothing was imported.");
  }
  struct Taken {
    std::size_t index;
    const Companion* row;
    std::string name;
    bool over = false;
  };
  std::vector<Taken> taken;
  std::set<std::pair<const Companion*, std::string>> names;
  for (std::size_t i = 0; i < contents.profiles.size(); ++i) {
    const ArchiveProfile& profile = contents.profiles[i];
    const std::string name = command.profile.empty() ? profile.name : command.profile;
    if (names.insert({profile.row, name}).second) taken.push_back({i, profile.row, name});
  }
  const PathBuilder paths(platform.UserAppDataFolder());
  const auto isThere = [&](const Taken& t, ProfilePage& page, Platform& fs) {
    return page.ListHolds(t.name) || fs.FolderExists(paths.ProfileFolder(*t.row, t.name));
  };
  // Nothing is unpacked before it is known that no profile would be replaced unasked, and that
  // every new one can take its name.
  std::string there, refused;
  for (Taken& t : taken) {
    const OperationResult looked =
        pages.Run(*t.row, {}, [&](ProfilePage& page, OperationContext& ctx) {
          t.over = isThere(t, page, ctx.platform);
          if (auto refusal = NewProfileRefusal(ctx.platform, paths, *t.row, page, t.name)) {
            refused = *refusal + "\n";
          }
          return OperationResult{};
        });
    if (looked.outcome != Outcome::Done) {
      return Failed(looked.outcome == Outcome::Busy ? kExitBusy : kExitPartial, looked.message);
    }
    if (t.over && !command.replace) {
      there += "The profile " + Quoted(t.name) + " of " + std::string(t.row->caption) +
               " is there already.\n";
    }
    if (!refused.empty()) return Failed(kExitNoSuchProfile, refused + "Nothing was imported.");
  }
  if (!there.empty()) {
    return Failed(
        kExitUsage,
        there + "Nothing was imported. Add --replace to put the archive's copies in " +
            "its place (undo puts the old ones back)" +
            (taken.size() == 1 ? ", or --as <name> to import it under another name." : "."));
  }
  const auto jsonProfile = [](const Taken& t) {
    return "{\"companion\": " + JsonString(t.row->caption) +
           ", \"profile\": " + JsonString(t.name) +
           ", \"replaced\": " + (t.over ? "true" : "false") + "}";
  };
  if (command.dryRun) {
    CommandAnswer would;
    std::string json;
    would.out = "Would import from " + archive + ":\n";
    for (const Taken& t : taken) {
      would.out += "  the profile " + Quoted(t.name) + " of " + std::string(t.row->caption) +
                   (t.over ? ", in place of the one there\n" : "\n");
      json += (json.empty() ? "" : ", ") + jsonProfile(t);
    }
    would.out += "Nothing was changed (--dry-run).\n";
    if (command.json) {
      would.out =
          JsonDone(command, {{"file", JsonString(archive)}, {"profiles", "[" + json + "]"}});
    }
    return would;
  }
  const std::string staging = NewStagingFolder(platform);
  if (staging.empty()) {
    return Failed(kExitPartial,
                  ImportRefusalNotice(archive, {archive,
                                                "The system names no local "
                                                "application-data folder to unpack into."}));
  }
  std::vector<std::size_t> indexes;
  for (const Taken& t : taken) indexes.push_back(t.index);
  if (auto refusal = ExtractProfiles(tools, archive, contents, indexes, staging)) {
    return Failed(kExitPartial, ImportRefusalNotice(archive, *refusal));
  }
  CommandAnswer answer;
  std::size_t done = 0;
  std::string json;
  for (std::size_t place = 0; place < taken.size(); ++place) {
    const Taken& t = taken[place];
    const std::string caption(t.row->caption);
    const OperationResult result =
        pages.Run(*t.row, {}, [&](ProfilePage& page, OperationContext& ctx) {
          if (!command.replace && isThere(t, page, ctx.platform)) {
            return OperationResult{Outcome::NotDone,
                                   "The profile " + Quoted(t.name) + " of " + caption +
                                       " was made meanwhile, so it was not imported."};
          }
          return ImportProfile(*t.row, page, ctx, t.name, JoinPath(staging, std::to_string(place)));
        });
    if (result.outcome == Outcome::Done) {
      ++done;
      json += (json.empty() ? "" : ", ") + jsonProfile(t);
      answer.out += "Imported the profile " + Quoted(t.name) + " of " + caption +
                    (t.over ? ", in place of the one there.\n" : ".\n");
      continue;
    }
    const int code = result.outcome == Outcome::Busy            ? kExitBusy
                     : result.outcome == Outcome::NoSuchProfile ? kExitNoSuchProfile
                                                                : kExitPartial;
    if (answer.exitCode == kExitDone) answer.exitCode = code;
    answer.err += result.message + "\n";
  }
  platform.RemoveTree(staging);
  // Some imported and some not: the run as a whole was done in part.
  if (answer.exitCode != kExitDone && done > 0) answer.exitCode = kExitPartial;
  if (command.json) {
    answer.out = "{\"result\": \"imported\", \"file\": " + JsonString(archive) +
                 ", \"profiles\": [" + json + "]" +
                 (answer.exitCode != kExitDone ? ", \"error\": " + JsonString(answer.err) : "") +
                 ", \"exitCode\": " + std::to_string(answer.exitCode) + "}\n";
  }
  return answer;
}

}  // namespace

CommandAnswer ExportCommand(const Command& command, ArchiveTools& tools) {
  Platform& platform = tools.platform;
  std::vector<ExportItem> items;
  if (platform.FileExists(PathBuilder(platform.UserAppDataFolder()).SettingsFile())) {
    SettingsStore store(platform);
    for (const Companion& row : Companions()) {
      if (!command.all && &row != command.companion) continue;
      const std::vector<std::string> listed = StoredPage(store, row).Items();
      if (!command.all) {
        if (auto same = FindSameProfile(listed, command.profile)) items.push_back({&row, *same});
        continue;
      }
      std::set<std::string> seen;
      for (const std::string& item : listed) {
        if (seen.insert(item).second) items.push_back({&row, item});
      }
    }
  }
  if (items.empty()) {
    return Failed(kExitNoSuchProfile,
                  command.all ? "No companion has a profile to export."
                              : Of(command) + " has no profile " + Quoted(command.profile) + ".");
  }
  if (platform.FolderExists(command.file)) {
    return Failed(
        kExitUsage,
        "The archive was not written: " + command.file +
            " is a folder. Name the archive's file, such as " +
            JoinPath(command.file, ArchiveFileName(command.all ? "Profiles" : command.profile)) +
            ".");
  }
  if (!command.force && platform.FileExists(command.file)) {
    return Failed(kExitUsage, "The archive was not written: " + command.file +
                                  " is there already. Add --force to write over it.");
  }
  ArchiveContents written;
  if (auto refusal = ExportProfiles(tools, items, command.file, &written)) {
    return Failed(kExitPartial, ExportRefusalNotice(command.file, *refusal));
  }
  std::size_t files = 0;
  for (const ArchiveProfile& profile : written.profiles) files += profile.files.size();
  CommandAnswer answer;
  answer.out = (command.all ? "Exported " + Counted(written.profiles.size(), "profile", "profiles")
                            : "Exported the profile " + Quoted(items.front().profile) + " of " +
                                  Of(command)) +
               " with " + Counted(files, "file", "files") + " to " + command.file + ".\n";
  if (command.json) {
    answer.out = JsonDone(command, {{"file", JsonString(command.file)},
                                    {"profiles", std::to_string(written.profiles.size())},
                                    {"files", std::to_string(files)}});
  }
  return answer;
}

namespace {

CommandAnswer RunOnPages(const Command& command, Platform& platform, CommandPages& pages,
                         ArchiveTools& tools) {
  if (command.verb == Verb::Import) return ImportArchive(command, platform, pages, tools);
  const Companion& row = *command.companion;
  // Checked here as well, where a command handed over is carried out.
  if (command.verb == Verb::HistoryForget && !command.yes) {
    return Failed(kExitUsage, "forgetting an entry of the history asks for confirmation: --yes");
  }
  std::string entry;
  if ((command.verb == Verb::Undo || command.verb == Verb::Redo) && command.entry == 0) {
    const auto entries = RecentSnapshots(platform, row);
    const Snapshot* next = command.verb == Verb::Undo ? NextUndo(entries) : NextRedo(entries);
    if (next != nullptr) entry = next->label;
  }
  // A dry run looks the profile up in the list instead: a pick would change the window's.
  const bool picks =
      (command.verb == Verb::Load || command.verb == Verb::Delete) && !command.dryRun;
  std::string done;                // a history verb's line
  std::vector<std::string> would;  // a dry run's
  Command picked = command;
  const OperationResult result = pages.Run(row, picks ? command.profile : std::string(),
                                           [&](ProfilePage& page, OperationContext& ctx) {
                                             if (picks) picked.profile = page.ListText();
                                             CommandPage through(page, command.profile);
                                             if (command.dryRun) {
                                               return DryRun(command, through, ctx, would);
                                             }
                                             // restore, keep, forget and undo --to
                                             if (command.entry != 0) {
                                               return RunHistoryVerb(command, through, ctx, done);
                                             }
                                             switch (command.verb) {
                                               case Verb::Load:
                                                 return LoadProfile(row, through, ctx);
                                               case Verb::Save:
                                                 if (!HasLiveFile(ctx.platform, row)) {
                                                   return NothingToSave(command);
                                                 }
                                                 return SaveProfile(row, through, ctx);
                                               case Verb::Delete:
                                                 return DeleteProfile(row, through, ctx);
                                               case Verb::Reset:
                                                 return ResetConfig(row, through, ctx);
                                               case Verb::Undo:
                                                 return UndoLastChange(row, through, ctx);
                                               case Verb::Redo:
                                                 return RedoLastChange(row, through, ctx);
                                               default:
                                                 return OperationResult{Outcome::Declined, {}};
                                             }
                                           });
  CommandAnswer answer;
  const auto fail = [&](int code, std::string text) {
    answer.exitCode = code;
    answer.err = std::move(text) + "\n";
  };
  switch (result.outcome) {
    case Outcome::Done: {
      std::string text = !done.empty() ? done : DoneText(picked, entry);
      std::vector<std::pair<std::string, std::string>> fields;
      if (command.entry != 0) fields.push_back({"number", std::to_string(command.entry)});
      if (!entry.empty()) fields.push_back({"entry", JsonString(entry)});
      if (command.dryRun) {
        text.clear();
        std::string changes;
        for (const std::string& line : would) {
          text += line + "\n";
          const std::string_view change =
              std::string_view(line).substr(line.find_first_not_of(' '));
          if (&line != &would.front())
            changes += (changes.empty() ? "" : ", ") + JsonString(change);
        }
        text += "Nothing was changed (--dry-run).";
        fields.push_back({"summary", JsonString(would.empty() ? "" : would.front())});
        fields.push_back({"changes", "[" + changes + "]"});
      } else {
        fields.push_back({"message", JsonString(text)});
      }
      answer.out = command.json ? JsonDone(picked, fields) : text + "\n";
      break;
    }
    case Outcome::Refused:
      fail(kExitRefused, result.message);
      break;
    case Outcome::Partial:
    case Outcome::NotDone:
      fail(kExitPartial, result.message);
      break;
    case Outcome::Declined:
      fail(kExitNoSuchProfile,
           !result.message.empty()
               ? result.message
               : Of(command) + " has nothing to " + std::string(VerbName(command.verb)) + ".");
      break;
    case Outcome::NoSuchProfile:
      fail(kExitNoSuchProfile, !result.message.empty() ? result.message
                                                       : Of(command) + " has no profile " +
                                                             Quoted(command.profile) + ".");
      break;
    case Outcome::Busy:
      fail(kExitBusy, result.message);
      break;
  }
  return answer;
}

}  // namespace

CommandAnswer RunCommand(const Command& command, Platform& platform, CommandPages& pages,
                         ArchiveTools& tools) {
  pages.changesNothing = command.dryRun;
  CommandAnswer answer = RunOnPages(command, platform, pages, tools);
  // Told before the command's own answer, as it happened first.
  answer.err = pages.TakeNotes() + answer.err;
  return answer;
}

CommandAnswer ReadCommand(const Command& command, Platform& platform) {
  if (command.verb == Verb::Exists) return ExistsCommand(command, platform);
  if (command.verb == Verb::HistoryShow) return ShowEntryCommand(command, platform);
  CommandAnswer answer;
  if (command.verb == Verb::History) {
    if (command.verify) {
      NoWindow window;
      AnsweringDialogs quiet;
      OperationContext ctx{platform, quiet, window};
      std::vector<std::string> damage;
      if (const OperationResult verified =
              VerifyEarlierConfigurations(*command.companion, ctx, damage);
          verified.outcome == Outcome::Busy) {
        answer.exitCode = kExitBusy;
        answer.err = verified.message + "\n";
        return answer;
      }
      if (!damage.empty()) {
        answer.exitCode = kExitPartial;
        answer.err = "The history of " + std::string(command.companion->caption) +
                     " is damaged: these kept files are not what was kept. The entries that hold "
                     "them restore nothing.\n";
        for (const std::string& line : damage) answer.err += "\n" + line + "\n";
      }
    }
    const auto entries = ListSnapshots(platform, *command.companion);
    std::string& out = answer.out;
    if (command.json) out = "[";
    bool first = true;
    int number = 0;
    for (const Snapshot& entry : entries) {
      // The numbers the history verbs take: 1 the newest, as Earlier Configurations lists them.
      ++number;
      if (command.json) {
        out += first ? "" : ", ";
        out += "{\"number\": " + std::to_string(number) + ", \"id\": " + JsonString(entry.id) +
               ", \"taken\": " + JsonString(TakenText(entry.takenMs, true)) +
               ", \"label\": " + JsonString(entry.label) + ", \"profile\": " +
               (EntryProfile(entry).empty() ? "null" : JsonString(EntryProfile(entry))) +
               ", \"state\": " + JsonString(StateName(entry.state)) +
               ", \"kept\": " + (entry.kept ? "true" : "false") +
               ", \"damaged\": " + (entry.damaged ? "true" : "false") + "}";
      } else {
        out += std::to_string(number) + "\t" + TakenText(entry.takenMs, false) + "\t" +
               entry.label + "\t" + std::string(StateName(entry.state)) +
               (entry.kept ? "\tkept" : "") + (entry.damaged ? "\tdamaged" : "") + "\n";
      }
      first = false;
    }
    if (command.json) out += "]\n";
    return answer;
  }

  // Listing must not make a settings file where there is none.
  std::optional<SettingsStore> store;
  if (platform.FileExists(PathBuilder(platform.UserAppDataFolder()).SettingsFile())) {
    store.emplace(platform);
  }
  std::string& out = answer.out;
  if (command.json) out = "[";
  bool first = true;
  for (const Companion& row : Companions()) {
    if (command.companion != nullptr && command.companion != &row) continue;
    std::vector<std::string> items;
    std::string current;
    if (store) {
      StoredPage page(*store, row);
      items = page.Items();
      current = CurrentOf(page.ProfileCaption());
    }
    if (command.json) {
      out += first ? "" : ", ";
      out += "{\"companion\": " + JsonString(row.caption) + ", \"profiles\": [";
      for (std::size_t i = 0; i < items.size(); ++i) {
        out += (i == 0 ? "" : ", ") + JsonString(items[i]);
      }
      out +=
          "], \"current\": " + (current.empty() ? std::string("null") : JsonString(current)) + "}";
    } else {
      for (const std::string& item : items) {
        out += std::string(row.caption) + "\t" + item + (item == current ? "\t*" : "") + "\n";
      }
    }
    first = false;
  }
  if (command.json) out += "]\n";
  return answer;
}

}  // namespace tdv
