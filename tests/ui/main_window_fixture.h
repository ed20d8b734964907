// The main window as most window tests use it: on a fresh prefix of its own, over the test
// platform, with scripted boxes and a shell that records what it was asked to open. A test class
// derives from it beside QObject, makes the window in its init() and takes it down in cleanup().
#pragma once

#include <filesystem>
#include <memory>

#include "Main.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv::test {

class MainWindowFixture {
 protected:
  std::unique_ptr<TempPrefix> prefix_;
  std::filesystem::path live_;
  std::unique_ptr<FaultyPlatform> platform_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;
  std::unique_ptr<TDornvaleForm> form_;

  // A new prefix and a new window over it, not yet shown.
  void MakeWindow() {
    prefix_ = std::make_unique<TempPrefix>();
    live_ = prefix_->LiveFolder();
    platform_ = std::make_unique<FaultyPlatform>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
    shell_.requests.clear();
    form_ =
        std::make_unique<TDornvaleForm>(WindowServices{*platform_, *dialogs_, shell_, Styles()});
  }
  // The window first, as it writes its settings into the prefix as it goes.
  void TakeDownWindow() {
    form_.reset();
    platform_.reset();
    dialogs_.reset();
    prefix_.reset();
  }
};

}  // namespace tdv::test
