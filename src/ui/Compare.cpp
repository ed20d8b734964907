#include "Compare.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "line_diff.h"
#include "paths.h"
#include "qt_text.h"
#include "tool_window.h"

namespace tdv {
namespace {

// A text file is shown line by line up to this size; the line diff's work grows with the
// product of the lines and the changes.
constexpr std::size_t kLineDiffBytes = 128 * 1024;
// Files of unequal size are read for their first difference only up to this size, while the
// window waits.
constexpr std::uint64_t kFirstDifferenceBytes = std::uint64_t{16} << 20;

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Same:
      return "Same";
    case FileState::Changed:
      return "Changed";
    case FileState::OnlyInProfile:
      return "Only in the profile";
    case FileState::OnlyLive:
      return "Only live: a Load deletes it";
    case FileState::Neither:
      return "In neither";
  }
  return "";
}

QString SideText(const FileSide& side, bool seconds) {
  return side.present
             ? SizeText(side.size) + QStringLiteral(", ") + TimeText(side.lastWriteMs, seconds)
             : QStringLiteral("-");
}

// The dash of a side that has no file is read as the word it stands for.
void SetSide(QTreeWidgetItem* item, int column, const FileSide& side, bool seconds) {
  item->setText(column, SideText(side, seconds));
  if (!side.present) item->setData(column, Qt::AccessibleTextRole, QStringLiteral("not there"));
}

QString ByteText(std::uint64_t offset) {
  return QStringLiteral("byte %1").arg(QLocale().toString(static_cast<qulonglong>(offset + 1)));
}

// A Load puts the profile's copy in place of the live file: the live lines are the ones removed.
QString DiffText(const std::vector<DiffHunk>& hunks, const QString& profile) {
  QString text = QStringLiteral("--- live file\n+++ in the profile %1\n").arg(profile);
  for (const DiffHunk& hunk : hunks) {
    text += QStringLiteral("@@ -%1,%2 +%3,%4 @@\n")
                .arg(hunk.beforeLine)
                .arg(hunk.beforeCount)
                .arg(hunk.afterLine)
                .arg(hunk.afterCount);
    for (const DiffLine& line : hunk.lines) {
      const char* mark = line.kind == DiffLine::Kind::Removed ? "-"
                         : line.kind == DiffLine::Kind::Added ? "+"
                                                              : " ";
      text += QString::fromLatin1(mark) + Q(line.text) + '\n';
    }
  }
  return text;
}

}  // namespace

struct TCompareForm::Run {
  CompareProgress progress;
  ProfilesCompared result;
};

TCompareForm::TCompareForm(ToolOwner& owner, int page)
    : QDialog(&owner.OwnerWindow()), owner_(owner), page_(page) {
  const QString companion = Q(Companions()[page].caption);
  DressToolWindow(this, "CompareForm", QStringLiteral("Compare - ") + companion);
  FitToolWindow(this,
                {760, 560});  // room for both sides' sizes and times, and for the changed lines

  ProfileList = MakeToolList(
      this, "ProfileList", QStringLiteral("Saved profiles of %1 and the live files").arg(companion),
      {"Profile", "Compared with the live files"});
  FileList = MakeToolList(this, "FileList", QStringLiteral("Files of the selected profile"),
                          {"File", "State", "In the profile", "Live"});
  // One row a line, so that the keyboard and a screen reader walk the changes line by line.
  ChangesView =
      MakeToolList(this, "ChangesView", QStringLiteral("What a Load changes in the selected file"),
                   {"Lines removed (-) and added (+) by a Load"});
  QFont fixed(QStringLiteral("monospace"), font().pointSize());
  fixed.setStyleHint(QFont::TypeWriter);
  ChangesView->setFont(fixed);

  auto* progressRow = new QHBoxLayout;
  ProgressLabel = new QLabel(this);
  ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setAccessibleName(QStringLiteral("Comparison progress"));
  ProgressBar->setRange(0, 1000);
  ProgressBar->setTextVisible(false);
  progressRow->addWidget(ProgressLabel, 1);
  progressRow->addWidget(ProgressBar, 1);
  CancelButton = MakeToolButton(this, progressRow, "CancelButton", "&Cancel");

  auto* row = new QHBoxLayout;
  LoadButton = MakeToolButton(this, row, "LoadButton", "&Load Profile");
  AddButton = MakeToolButton(this, row, "AddButton", "&Add to List");
  RemoveButton = MakeToolButton(this, row, "RemoveButton", "&Remove from List");
  CloseButton = MakeCloseButton(this, row);
  ChainTabs({ProfileList, FileList, ChangesView, CancelButton, LoadButton, AddButton, RemoveButton,
             CloseButton});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeToolLabel(
      this, QStringLiteral("Saved &profiles of %1 and the live files now:").arg(companion),
      ProfileList));
  layout->addWidget(ProfileList, 2);
  layout->addLayout(progressRow);
  layout->addWidget(
      MakeToolLabel(this, QStringLiteral("&Files of the selected profile:"), FileList));
  // Every file of the companion in view; the changed lines take what is left.
  FitRows(FileList, static_cast<int>(Companions()[page].liveFiles.size()));
  layout->addWidget(FileList);
  layout->addWidget(MakeToolLabel(
      this, QStringLiteral("&What a Load changes in the selected file:"), ChangesView));
  layout->addWidget(ChangesView, 3);
  layout->addLayout(row);

  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(100);
  connect(progressTimer_, &QTimer::timeout, this, &TCompareForm::ShowProgress);
  connect(ProfileList, &QTreeWidget::currentItemChanged, this, &TCompareForm::ShowFiles);
  connect(FileList, &QTreeWidget::currentItemChanged, this, &TCompareForm::ShowChanges);
  OnClick(CancelButton, this, &TCompareForm::CancelButtonClick);
  OnClick(LoadButton, this, &TCompareForm::LoadButtonClick);
  OnClick(AddButton, this, &TCompareForm::AddButtonClick);
  OnClick(RemoveButton, this, &TCompareForm::RemoveButtonClick);
  // Enter on a row goes to what it holds: a profile's files, a file's changed lines.
  for (auto [from, to] : {std::pair{ProfileList, FileList}, std::pair{FileList, ChangesView}}) {
    OnRowEnter(from, [to = to](QTreeWidgetItem*) {
      if (to->topLevelItemCount() > 0) to->setFocus(Qt::OtherFocusReason);
    });
  }
  Fill();
  QTimer::singleShot(0, ProfileList, qOverload<>(&QWidget::setFocus));
}

TCompareForm::~TCompareForm() {
  StopRun();
}

void TCompareForm::done(int result) {
  StopRun();
  QDialog::done(result);
}

void TCompareForm::StopRun() {
  if (run_ != nullptr) run_->progress.cancel = true;
  if (worker_.joinable()) worker_.join();
  run_.reset();
  progressTimer_->stop();
}

// The list is shown at once, each entry waiting for its outcome; the files are read beside the
// window, which takes the outcome when it comes.
void TCompareForm::Fill() {
  StopRun();
  const std::vector<std::string> list = owner_.ListOnPage(page_);
  lines_.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    lines_.push_back({list[i], static_cast<int>(i), Line::Kind::NotCompared, {}});
  }
  auto run = std::make_shared<Run>();
  run_ = run;
  Platform& platform = owner_.platform();
  const Companion& companion = Companions()[page_];
  worker_ = std::thread([this, run, &platform, &companion, list] {
    run->result = CompareProfiles(platform, companion, list, &run->progress);
    QMetaObject::invokeMethod(
        this, [this, run] { Finish(run); }, Qt::QueuedConnection);
  });
  ProgressBar->setValue(0);
  ProgressLabel->setText(QStringLiteral("Comparing..."));
  for (QWidget* w : {static_cast<QWidget*>(ProgressLabel), static_cast<QWidget*>(ProgressBar),
                     static_cast<QWidget*>(CancelButton)}) {
    w->setVisible(true);
  }
  CancelButton->setEnabled(true);
  progressTimer_->start();
  ShowLines();
}

void TCompareForm::ShowProgress() {
  if (run_ == nullptr) return;
  const CompareProgress& p = run_->progress;
  const std::uint64_t total = p.total, done = std::min<std::uint64_t>(p.done, total);
  if (p.phase == 1) {
    ProgressLabel->setText(
        QStringLiteral("Looking at the profiles: %1 of %2").arg(done).arg(total));
  } else {
    ProgressLabel->setText(
        QStringLiteral("Comparing the contents: %1 of %2").arg(SizeText(done), SizeText(total)));
  }
  ProgressBar->setValue(total == 0 ? 0 : static_cast<int>(done * 1000 / total));
}

void TCompareForm::Finish(std::shared_ptr<Run> run) {
  if (run != run_) return;  // a run stopped since, whose outcome no longer counts
  if (worker_.joinable()) worker_.join();
  run_.reset();
  progressTimer_->stop();
  const ProfilesCompared& r = run->result;
  lines_.clear();
  if (r.cancelled) {
    for (std::size_t i = 0; i < r.listed.size(); ++i) {
      lines_.push_back({r.listed[i].name, static_cast<int>(i), Line::Kind::NotCompared, {}});
    }
    ProgressLabel->setText(QStringLiteral("The comparison was cancelled."));
  } else {
    for (std::size_t i = 0; i < r.listed.size(); ++i) {
      // An entry that is no profile name, whose folder is there all the same.
      const bool unusable = !IsUsableProfileName(r.listed[i].name) &&
                            std::find(r.check.missing.begin(), r.check.missing.end(),
                                      r.listed[i].name) == r.check.missing.end();
      lines_.push_back({r.listed[i].name, static_cast<int>(i),
                        unusable ? Line::Kind::Unusable : Line::Kind::Compared, r.listed[i]});
    }
    for (const ProfileComparison& c : r.unlisted) {
      lines_.push_back({c.name, -1, Line::Kind::Compared, c});
    }
    for (const std::string& name : r.check.unusable) {
      lines_.push_back({name, -1, Line::Kind::Unusable, {}});
    }
    ProgressLabel->setVisible(false);
  }
  ProgressBar->setVisible(false);
  // The keys stay where they were; the button they leave is gone.
  if (CancelButton->hasFocus()) ProfileList->setFocus();
  CancelButton->setVisible(false);
  ShowLines();
}

void TCompareForm::CancelButtonClick() {
  if (run_ == nullptr) return;
  run_->progress.cancel = true;
  CancelButton->setEnabled(false);
  ProgressLabel->setText(QStringLiteral("Cancelling..."));
}

void TCompareForm::ShowLines() {
  const int row = std::max(0, ProfileList->indexOfTopLevelItem(ProfileList->currentItem()));
  const QSignalBlocker quiet(ProfileList);
  ProfileList->clear();
  for (const Line& line : lines_) {
    QString verdict;
    switch (line.kind) {
      case Line::Kind::NotCompared:
        verdict = run_ != nullptr ? QStringLiteral("Comparing...")
                                  : QStringLiteral("Not compared: the comparison was cancelled");
        break;
      case Line::Kind::Unusable:
        verdict = line.listIndex >= 0
                      ? QStringLiteral("Its name cannot be a profile name")
                      : QStringLiteral("Found on disk; its name cannot be a profile name");
        break;
      case Line::Kind::Compared:
        if (!line.comparison.folderExists) {
          verdict = QStringLiteral("Its folder is gone");
        } else {
          verdict = line.comparison.MatchesLive() ? QStringLiteral("Same as the live files")
                                                  : QStringLiteral("Differs from the live files");
          if (line.listIndex < 0) verdict += QStringLiteral("; found on disk, not in the list");
        }
        break;
    }
    new QTreeWidgetItem(ProfileList, {Q(line.name), verdict});
  }
  FitColumns(ProfileList);
  if (!lines_.empty()) {
    ProfileList->setCurrentItem(
        ProfileList->topLevelItem(std::min(row, ProfileList->topLevelItemCount() - 1)));
  }
  ShowFiles();
}

const TCompareForm::Line* TCompareForm::Selected() const {
  const int row = ProfileList->indexOfTopLevelItem(ProfileList->currentItem());
  return row >= 0 && row < static_cast<int>(lines_.size()) ? &lines_[row] : nullptr;
}

void TCompareForm::ShowFiles() {
  const QSignalBlocker quiet(FileList);
  FileList->clear();
  const Line* line = Selected();
  const bool compared = line != nullptr && line->kind == Line::Kind::Compared;
  LoadButton->setEnabled(line != nullptr && line->listIndex >= 0 &&
                         line->kind != Line::Kind::Unusable &&
                         (!compared || line->comparison.folderExists));
  AddButton->setEnabled(compared && line->listIndex < 0);
  RemoveButton->setEnabled(compared && line->listIndex >= 0 && !line->comparison.folderExists);
  if (compared) {
    std::vector<std::int64_t> times;
    for (const FileComparison& f : line->comparison.files) {
      for (const FileSide* side : {&f.profile, &f.live}) {
        if (side->present) times.push_back(side->lastWriteMs);
      }
    }
    const bool seconds = SecondsNeeded(times);
    for (const FileComparison& f : line->comparison.files) {
      auto* item =
          new QTreeWidgetItem(FileList, {Q(f.name), QString::fromLatin1(StateText(f.state))});
      SetSide(item, 2, f.profile, seconds);
      SetSide(item, 3, f.live, seconds);
    }
    FitColumns(FileList);
    // The first file a Load would change, where there is one.
    const auto& files = line->comparison.files;
    const auto changed = std::find_if(files.begin(), files.end(), [](const FileComparison& f) {
      return f.state != FileState::Same && f.state != FileState::Neither;
    });
    if (!files.empty()) {
      FileList->setCurrentItem(FileList->topLevelItem(
          static_cast<int>(changed == files.end() ? 0 : changed - files.begin())));
    }
  }
  ShowChanges();
}

void TCompareForm::ShowChanges() {
  const Line* line = Selected();
  const int row = FileList->indexOfTopLevelItem(FileList->currentItem());
  if (line == nullptr || line->kind != Line::Kind::Compared || row < 0 ||
      row >= static_cast<int>(line->comparison.files.size())) {
    ChangesView->clear();
    return;
  }
  const FileComparison& f = line->comparison.files[row];
  QString text;
  switch (f.state) {
    case FileState::Same:
      text = QStringLiteral("The same in the profile: a Load leaves it as it is.");
      break;
    case FileState::Neither:
      text = QStringLiteral("Neither the profile nor the live files have it.");
      break;
    case FileState::OnlyLive:
      text = QStringLiteral("Only live: a Load deletes it.");
      break;
    case FileState::OnlyInProfile:
      text = QStringLiteral("Only in the profile: a Load puts it in place.");
      break;
    case FileState::Changed: {
      if (!f.unreadable.empty()) {
        text = QStringLiteral("Could not be compared: ") + Q(f.unreadable);
        break;
      }
      Platform& platform = owner_.platform();
      const PathBuilder paths(platform.UserAppDataFolder());
      const std::string live = paths.LiveFile(f.name);
      const std::string copy = paths.ProfileFile(Companions()[page_], line->name, f.name);
      std::string before, after;
      const TextKind liveKind = ReadText(platform, live, kLineDiffBytes, before);
      const TextKind copyKind = ReadText(platform, copy, kLineDiffBytes, after);
      std::optional<std::uint64_t> at = f.firstDifference;
      if (!at && std::max(f.live.size, f.profile.size) <= kFirstDifferenceBytes) {
        FirstDifference(platform, live, copy, at);
      }
      const QString where = at ? QStringLiteral("They differ at ") + ByteText(*at) + '.'
                               : QStringLiteral("They differ in size.");
      if (liveKind == TextKind::Text && copyKind == TextKind::Text) {
        const std::vector<DiffHunk> hunks = LineDiff(before, after);
        text = hunks.empty() ? QStringLiteral(
                                   "The lines are the same; only line breaks or the encoding "
                                   "differ. ") +
                                   where
                             : DiffText(hunks, '\'' + Q(line->name) + '\'');
      } else if (liveKind == TextKind::Binary || copyKind == TextKind::Binary) {
        text = QStringLiteral("Binary files. ") + where;
      } else if (liveKind == TextKind::TooLarge || copyKind == TextKind::TooLarge) {
        text = QStringLiteral("Too large to show line by line. ") + where;
      } else {
        text = QStringLiteral("Could not be read. ") + where;
      }
      break;
    }
  }
  ChangesView->clear();
  // The marks are read as the words they stand for.
  for (const QString& shown : text.split('\n', Qt::SkipEmptyParts)) {
    auto* item = new QTreeWidgetItem(ChangesView, {shown});
    if (shown.startsWith("-") && !shown.startsWith("---")) {
      item->setData(0, Qt::AccessibleTextRole, QStringLiteral("removed: ") + shown.mid(1));
    } else if (shown.startsWith("+") && !shown.startsWith("+++")) {
      item->setData(0, Qt::AccessibleTextRole, QStringLiteral("added: ") + shown.mid(1));
    }
  }
}

void TCompareForm::LoadButtonClick() {
  const Line* line = Selected();
  if (line == nullptr || !LoadButton->isEnabled()) return;
  const int index = line->listIndex;
  // The page's Load reads and writes the live files: the comparison stops first.
  StopRun();
  owner_.LoadOnPage(page_, index);
  Fill();
}

void TCompareForm::AddToList(const std::string& name) {
  owner_.ChangeListOnPage(page_, name, true);
}

void TCompareForm::RemoveFromList(int index) {
  const std::vector<std::string> items = owner_.ListOnPage(page_);
  if (static_cast<std::size_t>(index) < items.size()) {
    owner_.ChangeListOnPage(page_, items[index], false);
  }
}

void TCompareForm::AddButtonClick() {
  const Line* line = Selected();
  if (line == nullptr || line->kind != Line::Kind::Compared || line->listIndex >= 0) return;
  AddToList(line->name);
  Fill();
}

void TCompareForm::RemoveButtonClick() {
  const Line* line = Selected();
  if (line == nullptr || line->kind != Line::Kind::Compared || line->listIndex < 0 ||
      line->comparison.folderExists) {
    return;
  }
  RemoveFromList(line->listIndex);
  Fill();
}

}  // namespace tdv
