// The boxes, the busy cursor and the window caption that the profile store asks for, shown with
// Qt's own widgets.
#pragma once

#include <QPointer>
#include <QWidget>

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

// The one set of real boxes of the program.
DialogService& DefaultDialogs();

// The caption of one window and the application's busy cursor.
class WidgetWindowService : public WindowService {
 public:
  explicit WidgetWindowService(QWidget& window) : window_(&window) {}
  WidgetWindowService(const WidgetWindowService&) = delete;
  WidgetWindowService& operator=(const WidgetWindowService&) = delete;
  ~WidgetWindowService() override { SetBusyCursor(false); }

  void SetWindowCaption(const std::string& caption) override;
  // Calls may repeat; the cursor is pushed once and popped once.
  void SetBusyCursor(bool busy) override;

 private:
  QPointer<QWidget> window_;
  bool busy_ = false;
};

}  // namespace tdv
