// The Tools menu's Compare window for the page shown: its saved profiles compared with the live
// files.
#pragma once

#include <QDialog>
#include <vector>

#include "compare.h"

class QPushButton;
class QTreeWidget;

namespace tdv {

class TDornvaleForm;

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
