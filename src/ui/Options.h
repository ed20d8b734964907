// The Options window: the choice of the program's look, stored as the index of the chosen entry
// and applied once per run, when the window is made at start-up.
#pragma once

#include <QDialog>
#include <optional>
#include <string_view>

#include "options_owner.h"
#include "platform.h"
#include "services.h"
#include "settings.h"
#include "window_storage.h"

class QComboBox;
class QGroupBox;

namespace tdv {

class TOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // Made right after the main window, whose services it shares and whose SetStyle applies the
  // stored look; failed writes are told through the run's write report, which must outlive the
  // window.
  TOptionsForm(OptionsOwner& owner, SettingsWriteReport& writeReport);
  // A window on its own (a test's) has a report of its own, over the main window's dialogs.
  explicit TOptionsForm(OptionsOwner& owner);
  ~TOptionsForm() override;

  QGroupBox* StyleGroupBox;
  QComboBox* StyleComboBox;

  // The window's own store of the settings file, and its form storage, which stores nothing but
  // keeps the store in step with the file.
  SettingsStore& AppIniFileStorage1() { return storage_.AppIniFileStorage1(); }
  FormStorage& FormStorage1() { return storage_.FormStorage1(); }

  void ReadStyleIndex(SettingsStore& store, std::string_view section);
  void WriteStyleIndex(SettingsStore& store, std::string_view section);

 public slots:
  // The user picked another entry: the new look needs a restart, which is offered at once.
  void StyleComboBoxChange();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TOptionsForm(OptionsOwner& owner, SettingsWriteReport* writeReport);
  void FormCreate();
  void FormClose();

  OptionsOwner& owner_;
  Platform& platform_;
  DialogService& dialogs_;
  std::optional<SettingsWriteReport> ownReport_;
  WindowStorage storage_;
};

// The run's Options window, set before the window's own creation steps run, so that the main
// window's SetStyle finds it already then; null while there is none.
extern TOptionsForm* OptionsForm;

}  // namespace tdv
