#include "Earlier.h"

#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "Main.h"
#include "qt_services.h"
#include "qt_text.h"

namespace tdv {
namespace {

// Below a kilobyte Qt writes "1 bytes"; a size is read aloud as it is written.
QString Size(std::uint64_t bytes) {
  if (bytes == 1) return QStringLiteral("1 byte");
  if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString Time(std::int64_t ms) {
  return QLocale().toString(QDateTime::fromMSecsSinceEpoch(ms), QLocale::ShortFormat);
}

// A list that the keyboard walks row by row, sized by its contents rather than by pixels, so it
// scales with the screen's DPI and the chosen look's font.
// A tree view has no name of its own, not even from the label it is the buddy of.
QTreeWidget* MakeList(QWidget* parent, const char* name, const QString& spoken,
                      const QStringList& headers) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setAccessibleName(spoken);
  list->setHeaderLabels(headers);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setAllColumnsShowFocus(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->header()->setStretchLastSection(true);
  list->header()->setSectionResizeMode(QHeaderView::Interactive);
  return list;
}

void FitColumns(QTreeWidget* list) {
  for (int c = 0; c + 1 < list->columnCount(); ++c) list->resizeColumnToContents(c);
}

// The window's row of buttons: its actions on the left, Close on the right. The row is a plain
// layout: a button box would be one more receiver of every click, which a screen reader reads as
// the button steering it, and it chains its buttons' Tab order among themselves.
QPushButton* MakeButton(QWidget* dialog, QHBoxLayout* row, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromLatin1(caption), dialog);
  button->setObjectName(QString::fromLatin1(name));
  button->setAutoDefault(false);
  row->addWidget(button);
  return button;
}

QPushButton* MakeCloseButton(QDialog* dialog, QHBoxLayout* row) {
  row->addStretch();
  auto* close = new QPushButton(QStringLiteral("Close"), dialog);
  close->setObjectName(QStringLiteral("CloseButton"));
  close->setDefault(true);
  row->addWidget(close);
  QObject::connect(close, &QPushButton::clicked, close, [dialog] { dialog->reject(); });
  return close;
}

// Tab runs through the controls in the order given, and from the last back to the first.
void ChainTabs(std::initializer_list<QWidget*> order) {
  QWidget* previous = nullptr;
  for (QWidget* w : order) {
    if (previous != nullptr) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

// A click handled by a window's member: the button itself holds the connection (see MakeButton).
template <typename Form>
void OnClick(QPushButton* button, Form* form, void (Form::*handler)()) {
  QObject::connect(button, &QPushButton::clicked, button, [form, handler] { (form->*handler)(); });
}

void Dress(QDialog* dialog, const char* name, const QString& title) {
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog->setSizeGripEnabled(true);
  dialog->setFont(DesignFont());
  // In device-independent pixels: Qt scales them with the screen.
  dialog->resize(640, 420);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TEarlierConfigurationsForm::TEarlierConfigurationsForm(TDornvaleForm& mainForm, int page)
    : QDialog(&mainForm), mainForm_(mainForm), page_(page) {
  const QString companion = Q(Companions()[page].caption);
  Dress(this, "EarlierConfigurationsForm", QStringLiteral("Earlier Configurations - ") + companion);

  SnapshotList =
      MakeList(this, "SnapshotList", QStringLiteral("Earlier configurations of %1").arg(companion),
               {"Taken", "Before", "Files"});
  FileList = MakeList(this, "FileList", QStringLiteral("Files kept"), {"File", "Size"});
  auto* row = new QHBoxLayout;
  RestoreButton = MakeButton(this, row, "RestoreButton", "&Restore");
  DeleteButton = MakeButton(this, row, "DeleteButton", "&Delete...");
  OpenFolderButton = MakeButton(this, row, "OpenFolderButton", "&Open Folder");
  CloseButton = MakeCloseButton(this, row);
  ChainTabs({SnapshotList, FileList, RestoreButton, DeleteButton, OpenFolderButton, CloseButton});

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(
      MakeLabel(this, QStringLiteral("&Earlier configurations of %1, newest first:").arg(companion),
                SnapshotList));
  layout->addWidget(SnapshotList, 3);
  layout->addWidget(MakeLabel(this, QStringLiteral("&Files kept:"), FileList));
  layout->addWidget(FileList, 2);
  layout->addLayout(row);

  connect(SnapshotList, &QTreeWidget::currentItemChanged, this,
          &TEarlierConfigurationsForm::ShowFiles);
  OnClick(RestoreButton, this, &TEarlierConfigurationsForm::RestoreButtonClick);
  OnClick(DeleteButton, this, &TEarlierConfigurationsForm::DeleteButtonClick);
  OnClick(OpenFolderButton, this, &TEarlierConfigurationsForm::OpenFolderButtonClick);
  Fill();
  // The list takes the keys when the window opens, not the Close button.
  QTimer::singleShot(0, SnapshotList, qOverload<>(&QWidget::setFocus));
}

void TEarlierConfigurationsForm::Fill() {
  const int row = std::max(0, SnapshotList->indexOfTopLevelItem(SnapshotList->currentItem()));
  snapshots_ = ListSnapshots(mainForm_.platform(), Companions()[page_]);
  SnapshotList->clear();
  for (const Snapshot& s : snapshots_) {
    QStringList files;
    for (const SnapshotFile& f : s.files) {
      if (f.present) files << Q(f.name);
    }
    auto* item = new QTreeWidgetItem(SnapshotList,
                                     {Time(s.takenMs), Q(s.label),
                                      files.isEmpty() ? QStringLiteral("(none: nothing was there)")
                                                      : files.join(QStringLiteral(", "))});
    item->setToolTip(2, files.join('\n'));
  }
  FitColumns(SnapshotList);
  if (!snapshots_.empty()) {
    SnapshotList->setCurrentItem(
        SnapshotList->topLevelItem(std::min(row, SnapshotList->topLevelItemCount() - 1)));
  }
  ShowFiles();
}

const Snapshot* TEarlierConfigurationsForm::Selected() const {
  const int row = SnapshotList->indexOfTopLevelItem(SnapshotList->currentItem());
  return row >= 0 && row < static_cast<int>(snapshots_.size()) ? &snapshots_[row] : nullptr;
}

void TEarlierConfigurationsForm::ShowFiles() {
  FileList->clear();
  const Snapshot* s = Selected();
  RestoreButton->setEnabled(s != nullptr);
  DeleteButton->setEnabled(s != nullptr);
  OpenFolderButton->setEnabled(s != nullptr);
  if (s == nullptr) return;
  for (const SnapshotFile& f : s->files) {
    new QTreeWidgetItem(FileList,
                        {Q(f.name), f.present ? Size(f.size) : QStringLiteral("not there")});
  }
  FitColumns(FileList);
}

void TEarlierConfigurationsForm::RestoreButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  const Snapshot chosen = *s;
  mainForm_.RestoreOnPage(page_, chosen, "Restore of " + Utf8(Time(chosen.takenMs)));
  Fill();
}

void TEarlierConfigurationsForm::DeleteButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  const Snapshot chosen = *s;
  if (!mainForm_.dialogs().AskWarning(
          "Are you sure you want to delete the selected earlier configuration ? ")) {
    return;
  }
  if (FsResult removed = RemoveSnapshot(mainForm_.platform(), chosen); !removed.ok()) {
    mainForm_.dialogs().Notice("The earlier configuration could not be deleted:\n\n" +
                               chosen.folder + "\n    " + removed.reason);
  }
  mainForm_.UpdateUndo();
  Fill();
}

void TEarlierConfigurationsForm::OpenFolderButtonClick() {
  const Snapshot* s = Selected();
  if (s == nullptr) return;
  ShellRequest request;
  request.ownerWindow = static_cast<std::uintptr_t>(winId());
  request.target = s->folder;
  mainForm_.shell().Open(request);
}

}  // namespace tdv
