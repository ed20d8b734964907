// The main window: one page per companion, each with its profile list, name field, four buttons
// and current-profile caption, and the menu.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "operations.h"
#include "options_owner.h"
#include "platform.h"
#include "qt_services.h"
#include "services.h"
#include "tool_owner.h"
#include "window_storage.h"

namespace tdv {
class StyleManager;
}

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;

namespace tdv {

// One tab sheet (TabSheet1 .. TabSheet5) and the page model the profile operations work on.
// Control names are the companion's prefix and a fixed suffix: KalethComboBox, KalethEdit, ...
// The controls are made when the page is first shown or first reached through them; until then
// the page keeps its list, caption and button states itself, and the controls start from those.
class CompanionPage : public QWidget, public ProfilePage {
  Q_OBJECT

 public:
  // built: told once the controls are there, to hook them up.
  CompanionPage(const Companion& row, std::function<void(CompanionPage&)> built,
                QWidget* parent = nullptr);

  const Companion& Row() const { return row_; }
  bool Built() const { return groupBox_ != nullptr; }
  // Makes the controls unless they are there.
  void Build();
  QGroupBox* GroupBox() const { return Made().groupBox_; }
  QComboBox* ComboBox() const { return Made().comboBox_; }
  QLineEdit* Edit() const { return Made().edit_; }
  QPushButton* Button(PageButton button) const;
  // What stands for the profile list or the caption while the controls are not made, when the
  // component is one of them; nullptr otherwise.
  std::vector<std::string>* UnbuiltList(std::string_view component);
  std::string* UnbuiltCaption(std::string_view component);

  // The profile list's entries, for storing them; setting them selects none, as at start-up.
  QStringList Items() const;
  void SetItems(const QStringList& items);
  // The current-profile caption: empty, or "Current Profile: " and a name.
  QString Caption() const;
  void SetCaption(const QString& caption);

  // ProfilePage
  std::string ListText() const override;
  bool ListHolds(std::string_view name) const override;
  void AppendToList(const std::string& name) override;
  std::vector<std::string> ListItems() const override;
  void SetListItems(const std::vector<std::string>& items) override;
  void RemoveSelectedEntry() override;
  std::string NameText() const override;
  void SetNameText(const std::string& text) override;
  void SetButtonEnabled(PageButton button, bool enabled) override;
  void SetProfileCaption(const std::string& caption) override;
  std::string ProfileCaption() const override;

 public slots:
  // The user picked an entry of the profile list.
  void ComboBoxChange();
  // The name field's text changed, by typing or otherwise.
  void EditChange();

 protected:
  // The name field's key filter.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void TellRefused(const QString& characters);
  const CompanionPage& Made() const {
    const_cast<CompanionPage*>(this)->Build();
    return *this;
  }

  const Companion& row_;
  std::function<void(CompanionPage&)> built_;
  QGroupBox* groupBox_ = nullptr;
  QComboBox* comboBox_ = nullptr;
  QLineEdit* edit_ = nullptr;
  std::array<QPushButton*, 4> buttons_{};  // indexed by PageButton
  // The page before its controls are made: nothing is picked and the name field is empty.
  std::vector<std::string> items_;
  std::string caption_;
  std::array<bool, 4> enabled_{};
};

// Whether the name field's key filter drops this typed character.
bool IsFilteredKey(QChar c);

// Passes every box on and counts those that tell the user something (notices and errors), so
// that an operation whose outcome a box has told is not announced a second time.
class TellingDialogs : public DialogService {
 public:
  explicit TellingDialogs(DialogService& dialogs) : dialogs_(dialogs) {}
  int Told() const { return told_; }

  void Notice(const std::string& text) override {
    ++told_;
    dialogs_.Notice(text);
  }
  bool AskWarning(const std::string& text) override { return dialogs_.AskWarning(text); }
  bool AskConfirm(const std::string& text) override { return dialogs_.AskConfirm(text); }
  void Error(const std::string& text) override {
    ++told_;
    dialogs_.Error(text);
  }

 private:
  DialogService& dialogs_;
  int told_ = 0;
};

// The services of the run, made once by the program's start-up and handed to the main window in
// one piece; the main window hands them on to the windows it opens. They outlive the windows.
struct WindowServices {
  Platform& platform;
  DialogService& dialogs;
  ShellService& shell;
  StyleManager& styles;
};

class TDornvaleForm : public QMainWindow,
                      public OptionsOwner,
                      public ToolOwner,
                      public DeferredControls {
  Q_OBJECT

 public:
  // The program's start-up hands in its services and the run's one write report, which both
  // windows share and which must outlive the window.
  TDornvaleForm(const WindowServices& services, SettingsWriteReport& writeReport,
                QWidget* parent = nullptr);
  // A window on its own (a test's) tells of failed writes through a report of its own, over the
  // dialogs it is given.
  explicit TDornvaleForm(const WindowServices& services, QWidget* parent = nullptr);
  ~TDornvaleForm() override;

  static constexpr int kPageCount = static_cast<int>(kCompanionCount);
  // The pages in companion order: 0 Kaleth, 1 Trennic, 2 Morvand, 3 Quilby, 4 Panodrel.
  CompanionPage& Page(int index) const;
  QTabWidget* PageControl() const { return pageControl_; }
  // The outcome of the last operation as a screen reader was told it ("Loaded 'Work'").
  QString LastAnnouncement() const;
  Platform& platform() const override { return ctx_.platform; }
  DialogService& dialogs() const override { return ctx_.dialogs; }
  QWidget& OwnerWindow() override { return *this; }
  StyleManager& styles() const { return styles_; }
  // The window's own store of the settings file and the form storage that keeps the window's
  // place, the profile lists and the current-profile captions in it.
  SettingsStore& AppIniFileStorage1() { return storage_.AppIniFileStorage1(); }
  FormStorage& FormStorage1() { return storage_.FormStorage1(); }

  ShellService& shell() const override { return shell_; }
  // What the windows of the Tools menu do to a page, with the same saving of the lists and the
  // same update of Undo as the page's own buttons.
  std::vector<std::string> ListOnPage(int page) const override { return Page(page).ListItems(); }
  std::string PickedOnPage(int page) const override { return Page(page).ListText(); }
  OperationResult RestoreOnPage(int page, const Snapshot& snapshot,
                                const std::string& label) override;
  // Picks the entry of a page's profile list and runs the page's Load on it, as its button does.
  void LoadOnPage(int page, int entry) override;
  // Compare's Add to List and Remove from List: entries of the history like any operation.
  void ChangeListOnPage(int page, const std::string& name, bool add) override;
  // An archive's profile, unpacked into `folder`, becomes the page's profile `name`.
  void ImportOnPage(int page, const std::string& name, const std::string& folder) override;
  // Shows what the archive at `path` holds and imports what the user ticks: the Import... item,
  // a file dropped on the window and a file named on the command line all come here.
  void ImportFile(const QString& path);
  // "Undo Last Change" names what it would undo on the page shown, and is off when nothing is.
  void UpdateUndo() override;
  // A command that another start of the program handed over, run on a page as the click would
  // (the list and caption saved, Undo updated), with `select` picked in the list first as the
  // user picks it, never touching the name field. It asks nothing and shows no box.
  // NoSuchProfile, with nothing run, when the list holds no such entry.
  OperationResult RunHandedOver(
      int page, const std::string& select,
      const std::function<OperationResult(ProfilePage&, OperationContext&)>& operation);

  // Puts the look that the Options window's style list has selected in force for every window;
  // with no entry selected the look stays as it is.
  void SetStyle() override;

  // DeferredControls: the lists and captions of the pages not made yet.
  std::vector<std::string>* DeferredList(std::string_view component) override;
  std::string* DeferredText(std::string_view component) override;

 public slots:
  void Exit1Click();
  // Shows the Options window, modally.
  void Options1Click();
  // The Help menu: the maker's pages, the help file and the About window.
  void CheckforUpdates1Click();
  void FollowusonFacebook1Click();
  void FollowusonTwitter1Click();
  void KalethHelp1Click();
  void About1Click();
  // Tools: earlier configurations of the companion whose page is shown.
  void UndoLastChange1Click();
  void Redo1Click();
  void EarlierConfigurations1Click();
  void Compare1Click();
  // Tools: profiles as one archive.
  void ExportProfile1Click();
  void ExportAllProfiles1Click();
  void Import1Click();
  // A desktop shortcut that loads the profile picked on the page shown.
  void CreateShortcut1Click();

  void KalethLoadButtonClick();
  void KalethSaveButtonClick();
  void KalethDeleteButtonClick();
  void KalethCurrentConfigResetButtonClick();
  void TrennicLoadButtonClick();
  void TrennicSaveButtonClick();
  void TrennicDeleteButtonClick();
  void TrennicCurrentConfigResetButtonClick();
  void MorvandLoadButtonClick();
  void MorvandSaveButtonClick();
  void MorvandDeleteButtonClick();
  void MorvandCurrentConfigResetButtonClick();
  void QuilbyLoadButtonClick();
  void QuilbySaveButtonClick();
  void QuilbyDeleteButtonClick();
  void QuilbyCurrentConfigResetButtonClick();
  void PanodrelLoadButtonClick();
  void PanodrelSaveButtonClick();
  void PanodrelDeleteButtonClick();
  void PanodrelCurrentConfigResetButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;
  // One archive dropped on the window is imported.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TDornvaleForm(const WindowServices& services, SettingsWriteReport* writeReport, QWidget* parent);
  void BuildMenu();
  // Hooks a page's controls up once they are made.
  void PageBuilt(CompanionPage& page);
  void FormCreate();
  // Enables Reset Config where the companion's main live file exists and shows the first page.
  void FormShow();
  // The native window, as the shell takes it for the owner of what it opens.
  std::uintptr_t Handle();

  void Load(int page);
  void Save(int page);
  void Delete(int page);
  void Reset(int page);
  // What a run on a page was, for the sentence that announces its outcome.
  enum class Kind { Load, Save, Delete, Reset, Other };
  // Runs a profile operation on one page; when it changed the page's list or caption, the window
  // is saved to the settings file at once, so that a killed program loses no entry. Its outcome
  // is announced to a screen reader unless a box has told it.
  template <typename Operation>
  // done: what to say before the outcome; read once the operation has run, so that the operation
  // can set it to what it did.
  void RunOnPage(int page, Operation operation, Kind kind = Kind::Other,
                 const QString& done = QString());
  void Announce(const QString& text);
  // Takes the keyboard focus off the page's buttons after an operation changed the page; focused
  // is where it was before the operation.
  void SettleFocus(CompanionPage& page, Kind kind, const QWidget* focused);

  int ShownPage() const;
  QAction* undo_ = nullptr;
  QAction* redo_ = nullptr;

  QTabWidget* pageControl_;
  std::array<CompanionPage*, kPageCount> pages_{};
  bool formShown_ = false;
  WidgetWindowService window_;
  TellingDialogs telling_;
  OperationContext ctx_;
  ShellService& shell_;
  StyleManager& styles_;
  std::optional<SettingsWriteReport> ownReport_;
  // Last, so that it goes first: the window is saved while its controls are all still there.
  WindowStorage storage_;
};

}  // namespace tdv
