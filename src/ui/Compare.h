// The Tools menu's Compare window for the page shown: its saved profiles compared with the live
// files.
#pragma once

#include <QDialog>
#include <memory>
#include <thread>
#include <vector>

#include "compare.h"
#include "tool_owner.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace tdv {

// One line per saved profile: does it equal the live files now; for the one picked, file by
// file, and for the file picked what a Load changes in it. The comparison runs beside the
// window, which shows how far it got and can stop it. Profile folders missing from the list,
// and list entries without a folder, can be put right here, each by its own click.
class TCompareForm : public QDialog {
  Q_OBJECT

 public:
  TCompareForm(ToolOwner& owner, int page);
  ~TCompareForm() override;

  QTreeWidget* ProfileList = nullptr;
  QTreeWidget* FileList = nullptr;
  QTreeWidget* ChangesView = nullptr;
  QLabel* ProgressLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* LoadButton = nullptr;
  QPushButton* AddButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // A comparison is under way.
  bool Comparing() const { return run_ != nullptr; }

 public slots:
  void CancelButtonClick();
  void LoadButtonClick();
  void AddButtonClick();
  void RemoveButtonClick();

 protected:
  void done(int result) override;

 private:
  struct Line {
    std::string name;
    int listIndex;  // its place in the page's list, or -1 for a folder the list lacks
    enum class Kind { Compared, Unusable, NotCompared } kind;
    ProfileComparison comparison;
  };
  struct Run;
  void Fill();
  void Finish(std::shared_ptr<Run> run);
  void StopRun();
  void ShowProgress();
  void ShowLines();
  void ShowFiles();
  void ShowChanges();
  const Line* Selected() const;
  // The page's list after Add to List or Remove from List.
  void AddToList(const std::string& name);
  void RemoveFromList(int index);

  ToolOwner& owner_;
  int page_;
  std::vector<Line> lines_;
  std::shared_ptr<Run> run_;
  std::thread worker_;
  QTimer* progressTimer_ = nullptr;
};

}  // namespace tdv
