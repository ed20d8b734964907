#include "Earlier.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "live_lock.h"
#include "paths.h"
#include "qt_services.h"
#include "qt_text.h"
#include "tool_window.h"

namespace tdv {
namespace {

// "Kaleth's configuration of 25 Dec 2026 23:18 (before Load of 'Work')", or for a profile's
// entry "Kaleth's profile 'Work' of ...". The time reads as in the list, in the questions and in
// the label of a restore alike: with seconds where the list holds two entries of one minute.
std::string EntryName(const Companion& row, const Snapshot& entry, bool seconds) {
  const std::string what =
      entry.OfLiveFiles() ? std::string("configuration") : "profile '" + entry.profile + "'";
  return std::string(row.caption) + "'s " + what + " of " + Utf8(TimeText(entry.takenMs, seconds)) +
         " (before " + entry.label + ")";
}

// The bytes are compared in pieces, so that large files cost no memory, and stop at the first
// difference.
bool SameBytes(const std::string& a, const std::string& b) {
  QFile fa(Q(a)), fb(Q(b));
  if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) {
    return false;
  }
  constexpr qint64 kPiece = 1 << 20;
  while (!fa.atEnd()) {
    const QByteArray pa = fa.read(kPiece);
    if (pa.isEmpty() || pa != fb.read(kPiece)) return false;
  }
  return fb.atEnd();
}

// What putting one file of an entry back does to the file that stands in its place now.
enum class Change { None, Replaced, PutBack, Deleted };

Change ChangeOf(Platform& fs, const PathBuilder& paths, const Companion& row, const Snapshot& entry,
                const SnapshotFile& file) {
  const std::string target = SnapshotTarget(paths, row, entry, file.name);
  const bool there = fs.FileExists(target);
  if (!file.present) return there ? Change::Deleted : Change::None;
  if (!there) return Change::PutBack;
  return SameBytes(JoinPath(SideFolder(entry, entry.Before()), file.name), target)
             ? Change::None
             : Change::Replaced;
}

const char* ChangeText(Change change) {
  switch (change) {
    case Change::None:
      return "changes nothing";
    case Change::Replaced:
      return "replaces it";
    case Change::PutBack:
      return "puts it back";
    case Change::Deleted:
      return "deletes it";
  }
  return "";
}

// "3 live files are replaced, 1 is deleted."; the noun goes with the first count.
std::string ChangesText(const std::vector<Change>& changes, const std::string& noun) {
  std::string text;
  for (const auto& [change, verb] :
       {std::pair{Change::Replaced, "replaced"}, std::pair{Change::PutBack, "put back"},
        std::pair{Change::Deleted, "deleted"}}) {
    const auto n = std::count(changes.begin(), changes.end(), change);
    if (n == 0) continue;
    text += text.empty() ? std::to_string(n) + " " + noun + (n == 1 ? " is " : "s are ")
                         : ", " + std::to_string(n) + (n == 1 ? " is " : " are ");
    text += verb;
  }
  return text.empty() ? "No file changes." : text + ".";
}

std::string FileNameOf(const std::string& missingLine) {
  const std::string path = missingLine.substr(0, missingLine.find('\n'));
  return path.substr(path.find_last_of("/\\") + 1);
}

}  // namespace

TEarlierConfigurationsForm::TEarlierConfigurationsForm(ToolOwner& owner, int page)
    : QDialog(&owner.OwnerWindow()), owner_(owner), page_(page) {
  const QString companion = Q(Companions()[page].caption);
  DressToolWindow(this, "EarlierConfigurationsForm",
                  QStringLiteral("Earlier Configurations - ") + companion);
  FitToolWindow(this, {760, 480});  // room for the notes of each row

  SnapshotList = MakeToolList(this, "SnapshotList",
                              QStringLiteral("Earlier configurations of %1").arg(companion),
                              {"Taken", "Before", "Notes", "Files"});
  FileList = MakeToolList(this, "FileList", QStringLiteral("Files kept"),
                          {"File", "Size", "Restoring it"});
  auto* entryRow = new QHBoxLayout;
  RestoreButton = MakeToolButton(this, entryRow, "RestoreButton", "&Restore...");
  KeepBox = new QCheckBox(QStringLiteral("&Keep for good"), this);
  KeepBox->setObjectName(QStringLiteral("KeepBox"));
  entryRow->addWidget(KeepBox);
  DeleteButton = MakeToolButton(this, entryRow, "DeleteButton", "&Delete...");
  OpenFolderButton = MakeToolButton(this, entryRow, "OpenFolderButton", "&Open Folder");
  entryRow->addStretch();
  auto* fileRow = new QHBoxLayout;
  RestoreFileButton = MakeToolButton(this, fileRow, "RestoreFileButton", "Restore F&ile...");
  OpenFileButton = MakeToolButton(this, fileRow, "OpenFileButton", "O&pen File");
  fileRow->addStretch();
  auto* lastRow = new QHBoxLayout;
  StatusLine = new QLabel(this);
  StatusLine->setObjectName(QStringLiteral("StatusLine"));
  StatusLine->setWordWrap(true);
  StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusLine->hide();  // until there is something to say
  lastRow->addWidget(StatusLine, 1);
  VerifyButton = MakeToolButton(this, lastRow, "VerifyButton", "&Verify All");
  VerifyButton->setToolTip(
      QStringLiteral("Reads every kept file and checks it against its checksum"));
  CloseButton = MakeCloseButton(this, lastRow);
  ChainTabs({SnapshotList, RestoreButton, KeepBox, DeleteButton, OpenFolderButton, FileList,
             RestoreFileButton, OpenFileButton, VerifyButton, CloseButton});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeToolLabel(
      this, QStringLiteral("&Earlier configurations of %1, newest first:").arg(companion),
      SnapshotList));
  layout->addWidget(SnapshotList, 3);
  layout->addLayout(entryRow);
  layout->addWidget(MakeToolLabel(this, QStringLiteral("&Files kept:"), FileList));
  layout->addWidget(FileList, 2);
  layout->addLayout(fileRow);
  layout->addLayout(lastRow);

  connect(SnapshotList, &QTreeWidget::currentItemChanged, this,
          &TEarlierConfigurationsForm::ShowFiles);
  connect(FileList, &QTreeWidget::currentItemChanged, this, [this] {
    const SnapshotFile* f = SelectedFile();
    RestoreFileButton->setEnabled(f != nullptr);
    OpenFileButton->setEnabled(f != nullptr);
  });
  OnClick(RestoreButton, this, &TEarlierConfigurationsForm::RestoreButtonClick);
  connect(KeepBox, &QCheckBox::clicked, this, &TEarlierConfigurationsForm::KeepBoxClick);
  OnClick(DeleteButton, this, &TEarlierConfigurationsForm::DeleteButtonClick);
  OnClick(OpenFolderButton, this, &TEarlierConfigurationsForm::OpenFolderButtonClick);
  OnClick(RestoreFileButton, this, &TEarlierConfigurationsForm::RestoreFileButtonClick);
  OnClick(OpenFileButton, this, &TEarlierConfigurationsForm::OpenFileButtonClick);
  OnClick(VerifyButton, this, &TEarlierConfigurationsForm::VerifyButtonClick);
  // Enter on a row restores it, as its button does, after the same question.
  OnRowEnter(SnapshotList, [this](QTreeWidgetItem*) { RestoreButtonClick(); });
  OnRowEnter(FileList, [this](QTreeWidgetItem*) { RestoreFileButtonClick(); });
  Fill();
  // The list takes the keys when the window opens, not the Close button.
  QTimer::singleShot(0, SnapshotList, qOverload<>(&QWidget::setFocus));
}

void TEarlierConfigurationsForm::Fill(const std::string& select) {
  std::string wanted = select;
  if (const Snapshot* s = Selected(); wanted.empty() && s != nullptr) wanted = s->id;
  const int row = std::max(0, SnapshotList->indexOfTopLevelItem(SnapshotList->currentItem()));
  Platform& fs = owner_.platform();
  const Companion& companion = Companions()[page_];
  const PathBuilder paths(fs.UserAppDataFolder());
  snapshots_ = ListSnapshots(fs, companion);
  missing_.clear();
  const Snapshot* undo = NextUndo(snapshots_);
  const Snapshot* redo = NextRedo(snapshots_);
  // Filled anew below: a cleared list must not report a selection into the old entries.
  SnapshotList->blockSignals(true);
  SnapshotList->clear();
  SnapshotList->blockSignals(false);
  int chosen = -1;
  std::vector<std::int64_t> times;
  for (const Snapshot& s : snapshots_) times.push_back(s.takenMs);
  seconds_ = SecondsNeeded(times);
  for (const Snapshot& s : snapshots_) {
    if (s.id == wanted) chosen = static_cast<int>(&s - snapshots_.data());
    missing_.push_back(MissingFromSide(fs, s, s.Before()));
    // Found by a checksum earlier: the sizes alone no longer tell.
    const bool changed = s.damaged && missing_.back().empty();
    if (changed) missing_.back().push_back(s.folder + "\n    has changed since it was kept.");
    QStringList files;
    for (const SnapshotFile& f : s.files) {
      if (f.present) files << Q(f.name);
    }
    QString filesText = files.join(QStringLiteral(", "));
    if (s.files.empty()) {
      filesText = s.unchanged ? QStringLiteral("(none: the operation changed no file)")
                              : QStringLiteral("(none)");
    } else if (files.isEmpty()) {
      filesText = QStringLiteral("(none: nothing was there)");
    }

    QStringList notes;
    if (!s.files.empty() && missing_.back().empty() &&
        std::all_of(s.files.begin(), s.files.end(), [&](const SnapshotFile& f) {
          return ChangeOf(fs, paths, companion, s, f) == Change::None;
        })) {
      notes << (s.OfLiveFiles() ? QStringLiteral("the live files now")
                                : QStringLiteral("the profile '%1' now").arg(Q(s.profile)));
    }
    if (&s == undo) notes << QStringLiteral("Ctrl+Z undoes this");
    if (&s == redo) {
      notes << QStringLiteral("undone, Ctrl+Y redoes it");
    } else if (s.state != EntryState::Done) {
      notes << QStringLiteral("undone");
    }
    if (s.kept) notes << QStringLiteral("kept for good");
    if (!missing_.back().empty()) {
      QStringList names;
      for (const std::string& line : missing_.back()) names << Q(FileNameOf(line));
      notes << (changed
                    ? QStringLiteral("damaged: a kept file has changed since it was kept")
                    : QStringLiteral("damaged: %1 missing").arg(names.join(QStringLiteral(", "))));
    }
    auto* item = new QTreeWidgetItem(SnapshotList, {TimeText(s.takenMs, seconds_), Q(s.label),
                                                    notes.join(QStringLiteral("; ")), filesText});
    item->setToolTip(kFiles, files.join('\n'));
  }
  FitColumns(SnapshotList);
  if (!snapshots_.empty()) {
    if (chosen < 0) chosen = std::min(row, SnapshotList->topLevelItemCount() - 1);
    SnapshotList->setCurrentItem(SnapshotList->topLevelItem(chosen));
  }
  ShowFiles();
}

const Snapshot* TEarlierConfigurationsForm::Selected() const {
  const int row = SnapshotList->indexOfTopLevelItem(SnapshotList->currentItem());
  return row >= 0 && row < static_cast<int>(snapshots_.size()) ? &snapshots_[row] : nullptr;
}

// A kept file that is whole in the history: it can be restored or opened on its own.
const SnapshotFile* TEarlierConfigurationsForm::SelectedFile() const {
  const Snapshot* s = Selected();
  const int row = FileList->indexOfTopLevelItem(FileList->currentItem());
  if (s == nullptr || row < 0 || row >= static_cast<int>(s->files.size())) return nullptr;
  const SnapshotFile& f = s->files[row];
  const auto& missing = missing_[static_cast<std::size_t>(s - snapshots_.data())];
  const bool lost = std::any_of(missing.begin(), missing.end(), [&](const std::string& line) {
    return FileNameOf(line) == f.name;
  });
  return f.present && !lost ? &f : nullptr;
}

void TEarlierConfigurationsForm::ShowFiles() {
  FileList->clear();
  const Snapshot* s = Selected();
  const bool damaged =
      s != nullptr && !missing_[static_cast<std::size_t>(s - snapshots_.data())].empty();
  RestoreButton->setEnabled(s != nullptr && !damaged);
  KeepBox->setEnabled(s != nullptr);
  KeepBox->setChecked(s != nullptr && s->kept);
  DeleteButton->setEnabled(s != nullptr);
  OpenFolderButton->setEnabled(s != nullptr);
  RestoreFileButton->setEnabled(false);
  OpenFileButton->setEnabled(false);
  if (s == nullptr) return;
  Platform& fs = owner_.platform();
  const Companion& companion = Companions()[page_];
  const PathBuilder paths(fs.UserAppDataFolder());
  const auto& missing = missing_[static_cast<std::size_t>(s - snapshots_.data())];
  for (const SnapshotFile& f : s->files) {
    const bool lost = std::any_of(missing.begin(), missing.end(), [&](const std::string& line) {
      return FileNameOf(line) == f.name;
    });
    const QString effect =
        lost ? QStringLiteral("missing from the history")
             : QString::fromLatin1(ChangeText(ChangeOf(fs, paths, companion, *s, f)));
    new QTreeWidgetItem(
        FileList, {Q(f.name), f.present ? SizeText(f.size) : QStringLiteral("not there"), effect});
  }
  FitColumns(FileList);
}

void TEarlierConfigurationsForm::Tell(const QString& text) {
  StatusLine->setText(text);
  StatusLine->setAccessibleName(text);
  StatusLine->setVisible(!text.isEmpty());
}

// After the question: the restore runs as the page's own operations do, and the entry restored
// stays selected, wherever the new entry of the restore put it in the list.
void TEarlierConfigurationsForm::Restore(const Snapshot& entry, const std::string& label,
                                         const std::string& what) {
  const OperationResult result = owner_.RestoreOnPage(page_, entry, label);
  Fill(entry.id);
  switch (result.outcome) {
    case Outcome::Done:
      Tell(QStringLiteral("Put back %1. Undo Last Change takes it back.").arg(Q(what)));
      break;
    case Outcome::Partial:
      Tell(QStringLiteral("Put back %1 in part only: the notice named what failed.").arg(Q(what)));
      break;
    case Outcome::Refused:
    case Outcome::Busy:
      Tell(QStringLiteral("Nothing was restored: %1")
               .arg(Q(result.message.substr(0, result.message.find('\n')))));
      break;
    default:
      Tell(QStringLiteral("Nothing was restored."));
      break;
  }
}

void TEarlierConfigurationsForm::RestoreButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr || !RestoreButton->isEnabled()) return;
  const Snapshot chosen = *s;
  Platform& fs = owner_.platform();
  const Companion& row = Companions()[page_];
  // Refused before the question, as Reset is.
  if (IsProcessRunning(fs, row.executable)) {
    owner_.dialogs().Notice(std::string(row.runningMessage));
    return;
  }
  const PathBuilder paths(fs.UserAppDataFolder());
  std::vector<Change> changes;
  for (const SnapshotFile& f : chosen.files) changes.push_back(ChangeOf(fs, paths, row, chosen, f));
  const bool nothingThere =
      !chosen.files.empty() && std::none_of(chosen.files.begin(), chosen.files.end(),
                                            [](const SnapshotFile& f) { return f.present; });
  const bool deletes = std::find(changes.begin(), changes.end(), Change::Deleted) != changes.end();
  const std::string name = EntryName(row, chosen, seconds_);
  std::string question;
  if (chosen.OfLiveFiles() && nothingThere && deletes) {
    // Putting back "nothing was there" is a reset, and asks as one.
    question = std::string(kResetQuestion);
  } else if (!chosen.OfLiveFiles() && !chosen.folderThere) {
    question = "Put back " + name + "? " +
               (fs.FolderExists(paths.ProfileFolder(row, chosen.profile))
                    ? "The profile was not there then: it is deleted, as Delete Profile does."
                    : std::string("No file changes."));
  } else {
    question = "Put back " + name + "? " +
               ChangesText(changes, chosen.OfLiveFiles() ? "live file" : "file of the profile");
  }
  if (!owner_.dialogs().AskWarning(question)) return;
  Restore(chosen, "Restore of " + Utf8(TimeText(chosen.takenMs, seconds_)), name);
}

void TEarlierConfigurationsForm::RestoreFileButtonClick() {
  const Snapshot* s = Selected();
  const SnapshotFile* f = SelectedFile();
  if (s == nullptr || f == nullptr) return;
  const Snapshot chosen = *s;
  Platform& fs = owner_.platform();
  const Companion& row = Companions()[page_];
  if (IsProcessRunning(fs, row.executable)) {
    owner_.dialogs().Notice(std::string(row.runningMessage));
    return;
  }
  // The entry narrowed to the one file: neither the caption nor the list place goes back with it.
  Snapshot one = chosen;
  one.files = {*f};
  one.captionKnown = false;
  one.listKnown = false;
  one.folderThere = true;
  const PathBuilder paths(fs.UserAppDataFolder());
  const Change change = ChangeOf(fs, paths, row, one, *f);
  const std::string target =
      chosen.OfLiveFiles() ? std::string("The live file") : "The copy in '" + chosen.profile + "'";
  std::string effect = change == Change::None      ? "It is the same as the file there now."
                       : change == Change::PutBack ? target + " is put back."
                                                   : target + " is replaced.";
  const std::string what = f->name + " of " + EntryName(row, chosen, seconds_);
  if (!owner_.dialogs().AskWarning("Put back " + what + "? " + effect)) return;
  Restore(one, "Restore of " + f->name + " of " + Utf8(TimeText(chosen.takenMs, seconds_)), what);
}

void TEarlierConfigurationsForm::OpenFileButtonClick() {
  const Snapshot* s = Selected();
  const SnapshotFile* f = SelectedFile();
  if (s == nullptr || f == nullptr) return;
  Platform& fs = owner_.platform();
  // A copy is opened, never the kept file: an editor's save must not reach into the history,
  // and the kept file may still share its bytes with the file it was taken from.
  // They are kept beside the history, in the user's own local folder, one folder per entry.
  const std::string local = fs.UserLocalDataFolder();
  if (local.empty()) {
    owner_.dialogs().Notice(
        "The kept file could not be opened: the system does not tell where the local "
        "application-data folder is.");
    return;
  }
  const std::string folder = JoinPath(JoinPath(JoinPath(local, kLocalFolderName), "Opened"),
                                      std::string(Companions()[page_].caption) + "-" + s->id);
  const std::string copy = JoinPath(folder, f->name);
  const std::string kept = JoinPath(SideFolder(*s, s->Before()), f->name);
  FsResult done = fs.MakeFolderChain(folder);
  if (done.ok()) done = fs.CopyOver(kept, copy);
  if (!done.ok()) {
    owner_.dialogs().Notice("The kept file could not be copied for opening:\n\n" + copy + "\n    " +
                            done.reason);
    return;
  }
  ShellRequest request;
  request.ownerWindow = static_cast<std::uintptr_t>(winId());
  request.target = copy;
  owner_.shell().Open(request);
  Tell(QStringLiteral("Opened a copy of %1: changing it changes nothing kept.").arg(Q(f->name)));
}

namespace {

// The history is changed only under the live folder's lock, as the operations change it.
bool HoldHistory(ToolOwner& owner, std::unique_ptr<HeldLock>& held) {
  Platform& fs = owner.platform();
  const std::string lockPath = LiveLockPath(fs, PathBuilder(fs.UserAppDataFolder()).LiveFolder());
  const FsResult locked = tdv::HoldHistory(fs, lockPath, kLiveLockWaitMs, held);
  if (locked.ok()) return true;
  owner.dialogs().Notice(LiveLockNotice(lockPath, locked));
  return false;
}

}  // namespace

void TEarlierConfigurationsForm::KeepBoxClick(bool keep) {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  const std::string id = s->id;
  const Companion& row = Companions()[page_];
  Platform& fs = owner_.platform();
  std::unique_ptr<HeldLock> held;
  if (!HoldHistory(owner_, held)) {
    Fill(id);
    return;
  }
  // Read again under the lock: another copy may have undone or redone the entry meanwhile, and
  // the mark must not write back an older state.
  auto entries = ListSnapshots(fs, row);
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Snapshot& entry) { return entry.id == id; });
  FsResult written = FsResult::Success();
  if (it != entries.end()) {
    it->kept = keep;
    written = WriteManifest(fs, *it);
    // An operation ages out only as far as the entry it made, so one that takes a place again
    // is judged with the whole history now.
    if (!keep && written.ok()) AgeOut(fs, row, Growth::Unknown);
  }
  held.reset();
  if (it == entries.end()) {
    Tell(QStringLiteral("That earlier configuration is no longer there."));
  } else if (!written.ok()) {
    owner_.dialogs().Notice("The earlier configuration could not be marked:\n\n" +
                            JoinPath(it->folder, kSnapshotManifestName) + "\n    " +
                            written.reason);
  } else {
    Tell(keep ? QStringLiteral("Kept for good: it never ages out.")
              : QStringLiteral("No longer kept for good: it ages out with the others."));
  }
  Fill(id);
}

void TEarlierConfigurationsForm::DeleteButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  const Snapshot chosen = *s;
  const std::string name = EntryName(Companions()[page_], chosen, seconds_);
  if (!owner_.dialogs().AskWarning("Delete " + name + "? It can no longer be put back.")) {
    return;
  }
  std::unique_ptr<HeldLock> held;
  if (!HoldHistory(owner_, held)) return;
  const FsResult removed = RemoveSnapshot(owner_.platform(), chosen);
  held.reset();
  if (!removed.ok()) {
    owner_.dialogs().Notice("The earlier configuration could not be deleted:\n\n" + chosen.folder +
                            "\n    " + removed.reason);
  } else {
    Tell(QStringLiteral("Deleted %1.").arg(Q(name)));
  }
  owner_.UpdateUndo();
  Fill();
}

void TEarlierConfigurationsForm::OpenFolderButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  ShellRequest request;
  request.ownerWindow = static_cast<std::uintptr_t>(winId());
  request.target = s->folder;
  owner_.shell().Open(request);
}

// Every kept file read and checked, for a user who wants to know the history will hold before
// relying on it.
void TEarlierConfigurationsForm::VerifyButtonClick() {
  WidgetWindowService window(*this);
  OperationContext ctx{owner_.platform(), owner_.dialogs(), window};
  std::vector<std::string> damage;
  const OperationResult result = VerifyEarlierConfigurations(Companions()[page_], ctx, damage);
  if (result.outcome == Outcome::Busy) {
    owner_.dialogs().Notice(result.message);
    return;
  }
  Fill();
  if (damage.empty()) {
    Tell(QStringLiteral("Every kept file is as it was kept."));
  } else {
    QStringList names;
    for (const std::string& line : damage) names << Q(FileNameOf(line));
    Tell(QStringLiteral("Damaged: %1. The entries that hold them restore nothing.")
             .arg(names.join(QStringLiteral(", "))));
  }
}

}  // namespace tdv
