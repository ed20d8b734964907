#include "Compare.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Main.h"
#include "qt_text.h"
#include "tool_window.h"

namespace tdv {
namespace {

const char* StateText(FileState state) {
  switch (state) {
    case FileState::Same:
      return "Same";
    case FileState::Changed:
      return "Changed";
    case FileState::OnlyInProfile:
      return "Only in the profile";
    case FileState::OnlyLive:
      return "Only live";
    case FileState::Neither:
      return "In neither";
  }
  return "";
}

QString SideText(const FileSide& side) {
  return side.present ? SizeText(side.size) + QStringLiteral(", ") + TimeText(side.lastWriteMs)
                      : QStringLiteral("-");
}

// The dash of a side that has no file is read as the word it stands for.
void SetSide(QTreeWidgetItem* item, int column, const FileSide& side) {
  item->setText(column, SideText(side));
  if (!side.present) item->setData(column, Qt::AccessibleTextRole, QStringLiteral("not there"));
}

}  // namespace

TCompareForm::TCompareForm(TDornvaleForm& mainForm, int page)
    : QDialog(&mainForm), mainForm_(mainForm), page_(page) {
  const QString companion = Q(Companions()[page].caption);
  DressToolWindow(this, "CompareForm", QStringLiteral("Compare - ") + companion);
  resize(760, 420);  // room for both sides' sizes and times

  ProfileList = MakeToolList(
      this, "ProfileList", QStringLiteral("Saved profiles of %1 and the live files").arg(companion),
      {"Profile", "Compared with the live files"});
  FileList = MakeToolList(this, "FileList", QStringLiteral("Files of the selected profile"),
                          {"File", "State", "In the profile", "Live"});
  auto* row = new QHBoxLayout;
  AddButton = MakeToolButton(this, row, "AddButton", "&Add to List");
  RemoveButton = MakeToolButton(this, row, "RemoveButton", "&Remove from List");
  CloseButton = MakeCloseButton(this, row);
  ChainTabs({ProfileList, FileList, AddButton, RemoveButton, CloseButton});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeToolLabel(
      this, QStringLiteral("Saved &profiles of %1 and the live files now:").arg(companion),
      ProfileList));
  layout->addWidget(ProfileList, 3);
  layout->addWidget(
      MakeToolLabel(this, QStringLiteral("&Files of the selected profile:"), FileList));
  layout->addWidget(FileList, 2);
  layout->addLayout(row);

  connect(ProfileList, &QTreeWidget::currentItemChanged, this, &TCompareForm::ShowFiles);
  OnClick(AddButton, this, &TCompareForm::AddButtonClick);
  OnClick(RemoveButton, this, &TCompareForm::RemoveButtonClick);
  Fill();
  QTimer::singleShot(0, ProfileList, qOverload<>(&QWidget::setFocus));
}

void TCompareForm::Fill() {
  // Reading every profile through can take a moment with large files.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
  const int row = std::max(0, ProfileList->indexOfTopLevelItem(ProfileList->currentItem()));
  Platform& platform = mainForm_.platform();
  const Companion& companion = Companions()[page_];
  std::vector<std::string> list;
  for (const QString& item : mainForm_.Page(page_).Items()) list.push_back(Utf8(item));
  check_ = CheckList(platform, companion, list);
  lines_.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    lines_.push_back({list[i], static_cast<int>(i), CompareProfile(platform, companion, list[i])});
  }
  for (const std::string& name : check_.unlisted) {
    lines_.push_back({name, -1, CompareProfile(platform, companion, name)});
  }

  ProfileList->clear();
  for (const Line& line : lines_) {
    QString verdict;
    if (!line.comparison.folderExists) {
      verdict = QStringLiteral("Its folder is gone");
    } else {
      verdict = line.comparison.MatchesLive() ? QStringLiteral("Same as the live files")
                                              : QStringLiteral("Differs from the live files");
      if (line.listIndex < 0) verdict += QStringLiteral("; found on disk, not in the list");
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
  FileList->clear();
  const Line* line = Selected();
  AddButton->setEnabled(line != nullptr && line->listIndex < 0);
  RemoveButton->setEnabled(line != nullptr && line->listIndex >= 0 &&
                           !line->comparison.folderExists);
  if (line == nullptr) return;
  for (const FileComparison& f : line->comparison.files) {
    auto* item =
        new QTreeWidgetItem(FileList, {Q(f.name), QString::fromLatin1(StateText(f.state))});
    SetSide(item, 2, f.profile);
    SetSide(item, 3, f.live);
  }
  FitColumns(FileList);
}

void TCompareForm::AddButtonClick() {
  const Line* line = Selected();
  if (line == nullptr || line->listIndex >= 0) return;
  QStringList items = mainForm_.Page(page_).Items();
  items << Q(line->name);
  mainForm_.SetListOnPage(page_, items);
  Fill();
}

void TCompareForm::RemoveButtonClick() {
  const Line* line = Selected();
  if (line == nullptr || line->listIndex < 0 || line->comparison.folderExists) return;
  QStringList items = mainForm_.Page(page_).Items();
  if (line->listIndex < items.size()) items.removeAt(line->listIndex);
  mainForm_.SetListOnPage(page_, items);
  Fill();
}

}  // namespace tdv
