// Export and import of profiles as one archive: the flows behind the Tools menu's Export
// Profile..., Export All Profiles... and Import..., and the window that shows what an archive
// holds and lets the user tick what to import.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "archive.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tdv {

class ToolOwner;

// Shows an archive's profiles grouped by companion, each ticked, with the name it is imported
// under (editable) and whether it would replace a profile that is there.
class TImportForm : public QDialog {
  Q_OBJECT

 public:
  // `exists` tells whether a companion already has a profile of a name.
  TImportForm(QWidget* parent, const QString& archive, const ArchiveContents& contents,
              std::function<bool(const Companion&, const std::string&)> exists);

  struct Choice {
    std::size_t profile;  // index into the contents' profiles
    std::string name;     // the name to import it under
    bool replaces;
  };
  std::vector<Choice> Chosen() const;

  QTreeWidget* ProfileList = nullptr;

 private:
  void Describe(QTreeWidgetItem* item);
  void SpeakTick(QTreeWidgetItem* item);
  const ArchiveContents& contents_;
  std::function<bool(const Companion&, const std::string&)> exists_;
};

// Asks for a file and writes the archive of the profile picked on the page, or of every listed
// profile of every companion.
void ExportFromWindow(ToolOwner& form, int page, bool all);
// Exports without asking, for what has the name already (the tests, a dropped name).
std::optional<ArchiveRefusal> ExportToFile(ToolOwner& form, const std::vector<ExportItem>& items,
                                           const std::string& path);
// Reads the archive, shows what it holds and imports what the user ticks.
void ImportIntoWindow(ToolOwner& form, const QString& path);

}  // namespace tdv
