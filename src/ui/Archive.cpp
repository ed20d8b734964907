#include "Archive.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "accessible.h"
#include "archive_tools.h"
#include "paths.h"
#include "qt_text.h"
#include "tool_owner.h"
#include "tool_window.h"

namespace tdv {
namespace {

enum Column { kProfile, kImportAs, kFiles, kSize, kHere };
constexpr int kIndexRole = Qt::UserRole;

QString ArchiveFilter() {
  return QStringLiteral("Tarnwick Dornvale archives (*.dornvale);;Zip archives (*.zip)");
}

QString StartFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return documents.isEmpty() ? QDir::homePath() : documents;
}

// The manifest keeps the moment in UTC, as ISO 8601 writes it; the window shows it as the other
// windows show times. A date the manifest garbles is shown as it stands.
QString WrittenText(const QString& date) {
  const QDateTime written = QDateTime::fromString(date, Qt::ISODate);
  return written.isValid() ? TimeText(written.toMSecsSinceEpoch(), false) : date;
}

}  // namespace

TImportForm::TImportForm(QWidget* parent, const QString& archive, const ArchiveContents& contents,
                         std::function<bool(const Companion&, const std::string&)> exists)
    : QDialog(parent), contents_(contents), exists_(std::move(exists)) {
  DressToolWindow(this, "ImportForm", QStringLiteral("Import - ") + QFileInfo(archive).fileName());
  FitToolWindow(this, {640, 400});
  ProfileList = MakeToolList(this, "ProfileList", QStringLiteral("Profiles in the archive"),
                             {"Profile", "Import as", "Files", "Size", "On this computer"});
  ProfileList->setEditTriggers(QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::DoubleClicked);
  for (const Companion& row : Companions()) {
    QTreeWidgetItem* group = nullptr;
    for (std::size_t i = 0; i < contents.profiles.size(); ++i) {
      const ArchiveProfile& profile = contents.profiles[i];
      if (profile.row != &row) continue;
      if (group == nullptr) {
        group = new QTreeWidgetItem(ProfileList, {Q(row.caption)});
        group->setFlags(Qt::ItemIsEnabled);
        group->setExpanded(true);
      }
      QStringList files;
      for (const ArchiveFile& file : profile.files) files << Q(file.name);
      auto* item = new QTreeWidgetItem(
          group, {Q(profile.name), Q(profile.name), files.join(", "), SizeText(profile.Bytes())});
      item->setData(kProfile, kIndexRole, static_cast<qulonglong>(i));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                     Qt::ItemIsEditable);
      item->setCheckState(kProfile, Qt::Checked);
      Describe(item);
      SpeakTick(item);
    }
  }
  // Only the name it is imported under is the user's to edit. A tick and a new name are told, as
  // the row read before them no longer says what is imported.
  connect(ProfileList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (item->parent() == nullptr) return;  // a companion's row imports nothing itself
    if (column == kImportAs) {
      Describe(item);
      Announce(this, QStringLiteral("'%1' is imported as '%2': %3")
                         .arg(item->text(kProfile), item->text(kImportAs), item->text(kHere)));
    } else if (column == kProfile) {
      SpeakTick(item);
      Announce(this, item->data(kProfile, Qt::AccessibleTextRole).toString());
    }
  });
  OnRowEnter(ProfileList, [](QTreeWidgetItem* item) {
    if (item->parent() == nullptr) return;
    item->setCheckState(kProfile,
                        item->checkState(kProfile) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  connect(ProfileList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item->parent() != nullptr) ProfileList->editItem(item, kImportAs);
  });
  FitColumns(ProfileList);

  auto* heading = new QLabel(
      QStringLiteral("Written by %1 %2 on %3. Tick the profiles to import; double-click a name "
                     "to import the profile under another one.")
          .arg(Q(contents.program), Q(contents.version), WrittenText(Q(contents.date))),
      this);
  heading->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* import = buttons->addButton(QStringLiteral("&Import"), QDialogButtonBox::AcceptRole);
  import->setObjectName(QStringLiteral("ImportButton"));
  import->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("CancelButton"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(ProfileList);
  layout->addWidget(buttons);
}

// Qt reads a tick as nothing that Orca speaks: the row's first cell says it in words.
void TImportForm::SpeakTick(QTreeWidgetItem* item) {
  const QSignalBlocker quiet(ProfileList);
  item->setData(kProfile, Qt::AccessibleTextRole,
                item->text(kProfile) + (item->checkState(kProfile) == Qt::Checked
                                            ? QStringLiteral(", ticked")
                                            : QStringLiteral(", not ticked")));
}

void TImportForm::Describe(QTreeWidgetItem* item) {
  const auto index = item->data(kProfile, kIndexRole).toULongLong();
  const ArchiveProfile& profile = contents_.profiles.at(index);
  const std::string name = TrimProfileName(Utf8(item->text(kImportAs)));
  QString here;
  const bool exists = IsUsableProfileName(name) && exists_(*profile.row, name);
  if (!exists && !NewNameReason(name).empty()) {
    here = QStringLiteral("not a usable name");
  } else if (exists) {
    here = QStringLiteral("replaces the profile there");
  } else {
    here = QStringLiteral("new");
  }
  const QSignalBlocker quiet(ProfileList);
  item->setText(kHere, here);
}

std::vector<TImportForm::Choice> TImportForm::Chosen() const {
  std::vector<Choice> chosen;
  for (int g = 0; g < ProfileList->topLevelItemCount(); ++g) {
    const QTreeWidgetItem* group = ProfileList->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i) {
      const QTreeWidgetItem* item = group->child(i);
      if (item->checkState(kProfile) != Qt::Checked) continue;
      const auto index = item->data(kProfile, kIndexRole).toULongLong();
      const std::string name = TrimProfileName(Utf8(item->text(kImportAs)));
      chosen.push_back({index, name, exists_(*contents_.profiles.at(index).row, name)});
    }
  }
  return chosen;
}

std::optional<ArchiveRefusal> ExportToFile(ToolOwner& form, const std::vector<ExportItem>& items,
                                           const std::string& path) {
  ArchiveTools tools = MakeArchiveTools(form.platform());
  ArchiveContents written;
  auto refusal = ExportProfiles(tools, items, path, &written);
  if (refusal) {
    form.dialogs().Notice(ExportRefusalNotice(path, *refusal));
  } else {
    std::size_t files = 0;
    for (const ArchiveProfile& p : written.profiles) files += p.files.size();
    form.dialogs().Notice("The archive holds " + std::to_string(written.profiles.size()) +
                          (written.profiles.size() == 1 ? " profile" : " profiles") + " with " +
                          std::to_string(files) + (files == 1 ? " file" : " files") + ":\n\n" +
                          path);
  }
  return refusal;
}

void ExportFromWindow(ToolOwner& form, int page, bool all) {
  std::vector<ExportItem> items;
  QString suggested;
  if (all) {
    for (const Companion& row : Companions()) {
      std::set<std::string> seen;
      for (const std::string& name : form.ListOnPage(row.pageIndex)) {
        if (seen.insert(name).second) items.push_back({&row, name});
      }
    }
    suggested = QStringLiteral("All Profiles");
  } else {
    const std::string name = form.PickedOnPage(page);
    if (name.empty()) {
      form.dialogs().Notice("Pick the profile to export in the list of " +
                            std::string(Companions()[page].caption) + " first.");
      return;
    }
    items.push_back({&Companions()[page], name});
    suggested = Q(name);
  }
  QString path = QFileDialog::getSaveFileName(
      &form.OwnerWindow(),
      all ? QStringLiteral("Export All Profiles") : QStringLiteral("Export Profile"),
      StartFolder() + "/" + suggested + Q(kArchiveExtension), ArchiveFilter());
  if (path.isEmpty()) return;
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix != QLatin1String("dornvale") && suffix != QLatin1String("zip")) {
    path += Q(kArchiveExtension);
  }
  ExportToFile(form, items, Utf8(QDir::toNativeSeparators(path)));
}

void ImportIntoWindow(ToolOwner& form, const QString& path) {
  const std::string archive = Utf8(QDir::toNativeSeparators(path));
  Platform& fs = form.platform();
  ArchiveTools tools = MakeArchiveTools(fs);
  ArchiveContents contents;
  if (auto refusal = ReadArchive(tools, archive, contents)) {
    form.dialogs().Notice(ImportRefusalNotice(archive, *refusal));
    return;
  }
  const PathBuilder paths(fs.UserAppDataFolder());
  const auto exists = [&](const Companion& row, const std::string& name) {
    const std::vector<std::string> list = form.ListOnPage(row.pageIndex);
    return std::find(list.begin(), list.end(), name) != list.end() ||
           fs.FolderExists(paths.ProfileFolder(row, name));
  };
  std::vector<TImportForm::Choice> chosen;
  {
    TImportForm window(&form.OwnerWindow(), path, contents, exists);
    if (window.exec() != QDialog::Accepted) return;
    chosen = window.Chosen();
  }
  // What the user wants replaced, said once per profile; a No leaves that profile out.
  std::vector<TImportForm::Choice> taken;
  std::set<std::pair<int, std::string>> names;
  for (const TImportForm::Choice& choice : chosen) {
    const Companion& row = *contents.profiles[choice.profile].row;
    if (!IsUsableProfileName(choice.name) ||
        (!choice.replaces && !NewNameReason(choice.name).empty())) {
      form.dialogs().Notice(UnusableNameNotice(choice.name));
      continue;
    }
    if (!names.insert({row.pageIndex, choice.name}).second) continue;
    if (choice.replaces && !form.dialogs().AskWarning(
                               "The profile '" + choice.name + "' of " + std::string(row.caption) +
                               " is there already. Replace its copies with those of the "
                               "archive? Undo Last Change puts them back.")) {
      continue;
    }
    taken.push_back(choice);
  }
  if (taken.empty()) return;
  std::vector<std::size_t> indexes;
  for (const auto& choice : taken) indexes.push_back(choice.profile);
  const std::string staging = NewStagingFolder(fs);
  if (staging.empty()) {
    form.dialogs().Notice(ImportRefusalNotice(
        archive, {archive, "The system names no local application-data folder to unpack into."}));
    return;
  }
  if (auto refusal = ExtractProfiles(tools, archive, contents, indexes, staging)) {
    form.dialogs().Notice(ImportRefusalNotice(archive, *refusal));
    return;
  }
  for (std::size_t place = 0; place < taken.size(); ++place) {
    const Companion& row = *contents.profiles[taken[place].profile].row;
    form.ImportOnPage(row.pageIndex, taken[place].name, JoinPath(staging, std::to_string(place)));
  }
  fs.RemoveTree(staging);
}

}  // namespace tdv
