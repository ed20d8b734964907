// The Tools menu's window of the earlier configurations of the page shown.
#pragma once

#include <QDialog>
#include <vector>

#include "snapshots.h"
#include "tool_owner.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace tdv {

// Every entry of one companion's history, newest first, with its files and what each row is now
// (the live files, the one Undo uses, undone, kept, damaged); restores an entry or one kept file
// after a question that names what changes, keeps an entry for good, deletes one after a question,
// opens its folder or one of its files through the shell.
class TEarlierConfigurationsForm : public QDialog {
  Q_OBJECT

 public:
  TEarlierConfigurationsForm(ToolOwner& owner, int page);

  QTreeWidget* SnapshotList = nullptr;
  QTreeWidget* FileList = nullptr;
  QPushButton* RestoreButton = nullptr;
  QCheckBox* KeepBox = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* RestoreFileButton = nullptr;
  QPushButton* OpenFileButton = nullptr;
  QLabel* StatusLine = nullptr;
  QPushButton* VerifyButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // The columns of SnapshotList.
  enum Column { kTaken, kBefore, kNotes, kFiles };

 public slots:
  void RestoreButtonClick();
  void KeepBoxClick(bool keep);
  void DeleteButtonClick();
  void OpenFolderButtonClick();
  void RestoreFileButtonClick();
  void OpenFileButtonClick();
  void VerifyButtonClick();

 private:
  // Lists the entries anew; the one with the id `select` is selected, or else the one selected
  // before, or the row it stood in.
  void Fill(const std::string& select = {});
  void ShowFiles();
  const Snapshot* Selected() const;
  const SnapshotFile* SelectedFile() const;
  void Restore(const Snapshot& entry, const std::string& label, const std::string& what);
  void Tell(const QString& text);

  ToolOwner& owner_;
  int page_;
  // Whether the entries' times are shown with seconds: two of them fall in one minute.
  bool seconds_ = false;
  std::vector<Snapshot> snapshots_;
  // Per entry, what is missing from its before side: a damaged entry restores nothing.
  std::vector<std::vector<std::string>> missing_;
};

}  // namespace tdv
