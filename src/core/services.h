// What the core asks of the windows: boxes, the busy cursor and the main window's caption. The Qt
// windows implement these; tests script them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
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
  // Work that follows an operation but need not hold it up (freeing aged-out earlier
  // configurations): a window runs it on another thread; without one it runs now.
  virtual void RunInBackground(std::function<void()> work) { work(); }
  // Writes the pages' lists and captions to the settings file now, before a step of the history
  // ends, so that a kill afterwards finds them as the step left them. A page that writes every
  // change at once needs nothing here.
  virtual void KeepPages() {}
};

// A document or address handed to the system shell with the verb "open". No result is examined:
// whatever the shell shows is all the user sees.
struct ShellRequest {
  std::uintptr_t ownerWindow = 0;  // native window handle, 0 for none
  std::string verb = "open";
  std::string target;
  std::optional<std::string> parameters;  // none, or a text that may be empty
  int showCommand = 1;                    // SW_SHOWNORMAL 1, SW_SHOWMAXIMIZED 3, SW_SHOW 5

  bool operator==(const ShellRequest&) const = default;
};

class ShellService {
 public:
  virtual ~ShellService() = default;
  virtual void Open(const ShellRequest& request) = 0;
};

}  // namespace tdv
