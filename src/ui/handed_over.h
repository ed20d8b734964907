// The commands that later starts of the program hand over to this running copy: each is run on
// the main window's page as a click would run it, in the order they came, and answered. An
// archive opened from the file manager comes the same way and opens the import window.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <string>

#include "instance_record.h"
#include "platform.h"

namespace tdv {

class TDornvaleForm;

// How long a command waits for a window of this copy that takes all input (a box, the Options
// window) to close before it gives up, having changed nothing.
inline constexpr std::chrono::milliseconds kHandOverModalWait{10000};

class HandedOverCommands : public QObject {
 public:
  HandedOverCommands(TDornvaleForm& form, Platform& platform);
  void Take(const std::string& request, AppWindow::Reply reply);

 private:
  struct Waiting {
    std::string request;
    AppWindow::Reply reply;
    std::chrono::steady_clock::time_point giveUp;
  };
  void RunWaiting();

  TDornvaleForm& form_;
  Platform& platform_;
  std::deque<Waiting> waiting_;
  QTimer retry_;
  bool running_ = false;
};

}  // namespace tdv
