// The boxes, the busy cursor and the window caption that the profile store asks for, shown with
// Qt's own widgets.
#pragma once

#include <QFont>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>
#include <functional>

#include "services.h"

namespace tdv {

// Application-modal message boxes, centred on the screen. Texts are shown as plain text, since
// a profile name may hold characters that rich text would swallow.
class MessageBoxDialogs : public DialogService {
 public:
  void Notice(const std::string& text) override;
  bool AskWarning(const std::string& text) override;
  bool AskConfirm(const std::string& text) override;
  void Error(const std::string& text) override;
};

// The error box of a start without a window (a shortcut's command): titled with the program's
// name, since no window of the program says whose box it is.
void ProgramErrorBox(const std::string& text);

// The font the windows are designed in: Segoe UI at 9 points. Where that family is not installed,
// Tahoma stands in, and without it a sans serif face of the system, at the same size; never a
// serif one. The choice is made once, so that no window, and no widget in it, sends the font
// matcher looking for a family that is not there.
QFont DesignFont();
// The first of the faces the windows fall back to that is among the installed families, or an
// empty text where none is.
QString DesignFamily(const QStringList& installed);

// The caption of one window and the application's busy cursor.
class WidgetWindowService : public WindowService {
 public:
  // One thread: the work of one operation after another, never two freeing the same folders.
  explicit WidgetWindowService(QWidget& window) : window_(&window) { pool_.setMaxThreadCount(1); }
  WidgetWindowService(const WidgetWindowService&) = delete;
  WidgetWindowService& operator=(const WidgetWindowService&) = delete;
  ~WidgetWindowService() override { SetBusyCursor(false); }

  void SetWindowCaption(const std::string& caption) override;
  // Calls may repeat; the cursor is pushed once and popped once.
  void SetBusyCursor(bool busy) override;
  // On a thread pool of its own, whose work is finished before the service goes: the work may
  // use what the window was handed, which outlives the window but not the program's end.
  void RunInBackground(std::function<void()> work) override;
  // The window's store, which writes its pages when told.
  void OnKeepPages(std::function<void()> keep) { keep_ = std::move(keep); }
  void KeepPages() override {
    if (keep_) keep_();
  }

 private:
  std::function<void()> keep_;
  QThreadPool pool_;
  QPointer<QWidget> window_;
  bool busy_ = false;
};

}  // namespace tdv
