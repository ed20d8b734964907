// A window's own store of the settings file and the form storage that restores the window when
// it is first shown and saves it when it closes and when it is destroyed. A window that lives for
// the whole run holds one as a member:
//
//   WindowStorage storage_{*this, {}, platform, dialogs, report};  // stores nothing, but keeps
//                                                                  // its store in step
//
// The main window adds its placement and its stored properties.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "form_storage.h"
#include "platform.h"
#include "qt_services.h"
#include "services.h"
#include "settings.h"

class QComboBox;

namespace tdv {

// Controls that a window makes only when they are first shown. Until then the window keeps what
// its form storage stores of them, and the controls start from it.
class DeferredControls {
 public:
  virtual ~DeferredControls() = default;
  // What stands for the list or the text of a control not made yet; nullptr for any other.
  virtual std::vector<std::string>* DeferredList(std::string_view component) = 0;
  virtual std::string* DeferredText(std::string_view component) = 0;
};

// A Qt window as its form storage sees it. Its placement comes from the window system where that
// keeps one, from Qt's frame geometry elsewhere: each system's window_placement_*.cpp says which.
class QtStoredWindow : public StoredWindow {
 public:
  explicit QtStoredWindow(QWidget& window) : window_(window) {}

  WindowPlacement Placement() override;
  void SetPlacement(const WindowPlacement& placement) override;
  ScreenLayout Screens() override;
  ScreenPoint BorderSize() override;
  // The window is on the screen: a place that waited for the window manager's frame is put.
  void Shown();
  void Defer(DeferredControls* deferred) { deferred_ = deferred; }

  // "Items" of a combo box (a list) and "Caption" of a group box (a text).
  PropertyKind KindOf(std::string_view component, std::string_view property) override;
  std::string Text(std::string_view component, std::string_view property) override;
  void SetText(std::string_view component, std::string_view property,
               const std::string& text) override;
  std::vector<std::string> List(std::string_view component, std::string_view property) override;
  void SetList(std::string_view component, std::string_view property,
               const std::vector<std::string>& list) override;
  void UpdateList(std::string_view component, std::string_view property,
                  const std::vector<std::string>& list) override;

 private:
  QWidget* Component(std::string_view name) const;

  QWidget& window_;
  DeferredControls* deferred_ = nullptr;
  // Remembered where the window system keeps no maximised position.
  ScreenPoint maxPosition_{-1, -1};
  // Where the window manager told the frame only once the window is shown: the frame rectangle
  // put meanwhile; and whether the window manager was asked for the frame already.
  std::optional<ScreenRect> pendingFrame_;
  bool frameAsked_ = false;
  // The components found so far by name: every restore and save asks for the same few again.
  mutable std::vector<std::pair<QString, QPointer<QWidget>>> found_;
  // What each list held when it was last read or filled, for as long as its entries stay as they
  // were: a list of many profiles is asked for at every restore, activation and save, and reading
  // it back from the control costs more than the rest of these together.
  struct KnownList {
    QPointer<QComboBox> box;
    std::shared_ptr<bool> current;  // cleared by any change of the box's entries
    std::vector<std::string> list;
  };
  std::vector<KnownList> lists_;
  KnownList& Known(QComboBox* box);
};

class WindowStorage : public QObject {
  Q_OBJECT

 public:
  // Makes the store's first reload and hooks the form storage into the window's events. Failures
  // of a restore or a save are told through the dialogs' error box, a failed write of the file
  // through the report, which must outlive this storage.
  WindowStorage(QWidget& window, FormStorage::Options options, Platform& platform,
                DialogService& dialogs, SettingsWriteReport& report);
  // Saves once more unless a close already did, then releases the store, which writes the file.
  ~WindowStorage() override;

  // Writes what a close would write, while the window stays open.
  void SaveNow();
  // Shows what other copies of the program wrote to the file; the window's storage does this
  // itself when the window is activated and when the file's folder changes. Nothing happens
  // while held (an operation in progress reads its page's list and selection before and after)
  // or while a modal window is open.
  void Refresh();
  void HoldRefresh(bool held) { refreshHeld_ = held; }
  // A closed window no longer follows the file: its own last writes would only wake it.
  void StopWatching();

  // The window makes some of its stored controls later; until then it stands in for them.
  void Defer(DeferredControls& deferred) { stored_.Defer(&deferred); }

  SettingsStore& AppIniFileStorage1() { return store_; }
  FormStorage& FormStorage1() { return formStorage_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  template <typename Step>
  void Run(Step step);
  // The window has appeared: what its first show held back follows now.
  void WindowIsUp();

  QPointer<QWidget> window_;
  QPointer<QObject> watchedHandle_;
  DialogService& dialogs_;
  SettingsWriteReport& report_;
  SettingsStore store_;
  QtStoredWindow stored_;
  FormStorage formStorage_;
  bool shown_ = false;
  bool holding_ = false;  // the report is held until the window is up
  bool closing_ = false;
  bool refreshHeld_ = false;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* refreshSoon_ = nullptr;
};

}  // namespace tdv
