// What the core asks of the windows: boxes, the busy cursor and the main window's caption. The Qt
// windows implement these; tests script them.
#pragma once

#include <string>

namespace tdv {

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Modal box titled with the application title, the text, one OK button, no icon.
  virtual void Notice(const std::string& text) = 0;
  // Modal box titled "Warning" with a warning icon, Yes (default, Enter) and No (Esc).
  // True only for Yes.
  virtual bool AskWarning(const std::string& text) = 0;
  // Modal box titled "Confirm", OK (default, Enter) and Cancel (Esc). True only for OK.
  virtual bool AskConfirm(const std::string& text) = 0;
  // Modal error box titled "Error" with a single Close button.
  virtual void Error(const std::string& text) = 0;
};

class WindowService {
 public:
  virtual ~WindowService() = default;
  virtual void SetWindowCaption(const std::string& caption) = 0;
  // The hourglass while an operation works on files.
  virtual void SetBusyCursor(bool busy) = 0;
};

}  // namespace tdv
