// The Tools menu's window of the earlier configurations of the page shown.
#pragma once

#include <QDialog>
#include <vector>

#include "snapshots.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tdv {

class TDornvaleForm;

// Every snapshot of one companion, newest first, with its files; restores one as Undo does,
// deletes one after a question, opens its folder through the shell.
class TEarlierConfigurationsForm : public QDialog {
  Q_OBJECT

 public:
  TEarlierConfigurationsForm(TDornvaleForm& mainForm, int page);

  QTreeWidget* SnapshotList = nullptr;
  QTreeWidget* FileList = nullptr;
  QPushButton* RestoreButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* CloseButton = nullptr;

 public slots:
  void RestoreButtonClick();
  void DeleteButtonClick();
  void OpenFolderButtonClick();

 private:
  void Fill();
  void ShowFiles();
  const Snapshot* Selected() const;

  TDornvaleForm& mainForm_;
  int page_;
  std::vector<Snapshot> snapshots_;
};

}  // namespace tdv
