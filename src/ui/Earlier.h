// The Tools menu's windows for the page shown: its earlier configurations, and its saved profiles
// compared with the live files.
#pragma once

#include <QDialog>
#include <vector>

#include "compare.h"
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

// One line per saved profile: does it equal the live files now; for the one picked, file by
// file. Profile folders missing from the list, and list entries without a folder, can be put
// right here, each by its own click.
class TCompareForm : public QDialog {
  Q_OBJECT

 public:
  TCompareForm(TDornvaleForm& mainForm, int page);

  QTreeWidget* ProfileList = nullptr;
  QTreeWidget* FileList = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* CloseButton = nullptr;

 public slots:
  void AddButtonClick();
  void RemoveButtonClick();

 private:
  struct Line {
    std::string name;
    int listIndex;  // its place in the page's list, or -1 for a folder the list lacks
    ProfileComparison comparison;
  };
  void Fill();
  void ShowFiles();
  const Line* Selected() const;

  TDornvaleForm& mainForm_;
  int page_;
  std::vector<Line> lines_;
  ListCheck check_;
};

}  // namespace tdv
