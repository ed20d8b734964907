// Running a command of the command line: the same operations as the page's buttons, on the
// running copy's page when one runs, else on the settings store's windowless page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive.h"
#include "command_line.h"
#include "operations.h"
#include "platform.h"
#include "services.h"
#include "snapshots.h"

namespace tdv {

// Boxes for an operation that a command runs: the command line has confirmed already, so every
// question is answered Yes, and what a notice would say is told by the command's answer instead.
class AnsweringDialogs : public DialogService {
 public:
  void Notice(const std::string& text) override { told.push_back(text); }
  bool AskWarning(const std::string&) override { return true; }
  bool AskConfirm(const std::string&) override { return true; }
  void Error(const std::string& text) override { told.push_back(text); }

  std::vector<std::string> told;
};

// A page seen through a command: everything goes to the page, except the name field, which stays
// the user's own. The command's profile stands in for it, and Save keeps its state.
class CommandPage : public ProfilePage {
 public:
  CommandPage(ProfilePage& page, std::string name) : page_(page), name_(std::move(name)) {}

  std::string ListText() const override { return page_.ListText(); }
  bool ListHolds(std::string_view name) const override { return page_.ListHolds(name); }
  void AppendToList(const std::string& name) override { page_.AppendToList(name); }
  void RemoveSelectedEntry() override { page_.RemoveSelectedEntry(); }
  std::vector<std::string> ListItems() const override { return page_.ListItems(); }
  void SetListItems(const std::vector<std::string>& items) override { page_.SetListItems(items); }
  std::string NameText() const override { return name_; }
  void SetNameText(const std::string& text) override { name_ = text; }
  void SetButtonEnabled(PageButton button, bool enabled) override {
    if (button != PageButton::Save) page_.SetButtonEnabled(button, enabled);
  }
  void SetProfileCaption(const std::string& caption) override { page_.SetProfileCaption(caption); }
  std::string ProfileCaption() const override { return page_.ProfileCaption(); }

 private:
  ProfilePage& page_;
  std::string name_;
};

// Where a command's operation runs.
class CommandPages {
 public:
  virtual ~CommandPages() = default;
  using Operation = std::function<OperationResult(ProfilePage&, OperationContext&)>;
  // Runs the operation on the companion's page as a click would, with `select` picked in the
  // profile list first as the user picks it before a Load (empty: the list is left as it is). The
  // operation gets a context whose boxes are AnsweringDialogs. NoSuchProfile, with nothing run,
  // when the list holds no such entry.
  virtual OperationResult Run(const Companion& row, const std::string& select,
                              const Operation& operation) = 0;
  // What was put right before the operations ran (a step a killed run left unfinished), for the
  // command to tell on standard error; taken once.
  virtual std::string TakeNotes() { return {}; }
  // A dry run's operations change nothing: the pages then neither put right an unfinished step,
  // nor write the settings file, nor make the lock's file where there is none (no copy holds it).
  bool changesNothing = false;
};

// The windowless page of the settings store, the whole command under the live folder's lock so
// that two commands at once never interleave.
class StoredCommandPages : public CommandPages {
 public:
  explicit StoredCommandPages(Platform& platform) : platform_(platform) {}
  OperationResult Run(const Companion& row, const std::string& select,
                      const Operation& operation) override;
  std::string TakeNotes() override { return std::exchange(notes_, {}); }

 private:
  Platform& platform_;
  std::string notes_;
};

// A command that changes something (load, save, delete, reset, undo, redo, import). Import reads
// the archive with `tools` and puts each profile in place as an operation on its page.
CommandAnswer RunCommand(const Command& command, Platform& platform, CommandPages& pages,
                         ArchiveTools& tools);
// Export, from the lists of the settings file as they are; it changes no configuration, so it
// runs wherever it was asked for.
CommandAnswer ExportCommand(const Command& command, ArchiveTools& tools);
// A command that only reads (list, history), from the settings file and the history as they are.
CommandAnswer ReadCommand(const Command& command, Platform& platform);
bool ChangesFiles(const Command& command);

// A text as a JSON string, quotes included.
std::string JsonString(std::string_view text);
// A time of the history as the command line shows it: "2027-01-03 13:20:00 UTC", or in ISO 8601.
std::string TakenText(std::int64_t ms, bool iso);
std::string_view StateName(EntryState state);

}  // namespace tdv
