// The part of the program that has the toolkit: the application object, the windows, the boxes.
// On Windows it is linked into the program; elsewhere it is a module of its own that the program
// loads only when it shows a window or a box, so that a command never loads the toolkit.
#pragma once

#include <string>

#include "instance_record.h"

namespace tdv {

class WindowPart {
 public:
  // The run with windows, from the application object to the last window gone; the exit status.
  // When the toolkit cannot open its display, the process ends with the usage status, saying
  // `noDisplayLine`.
  virtual int RunWindows(int argc, char* argv[], AppWindow& appWindow, int endRequests,
                         const std::string& noDisplayLine) = 0;
  // Shows a failure of a start without a console in a box, which the user closes; a shortcut's
  // box carries the program's name. Where no box can be shown, the process ends there with
  // `status`.
  virtual void ShowInBox(int argc, char* argv[], const std::string& text, int status,
                         bool fromShortcut) = 0;

 protected:
  ~WindowPart() = default;
};

// The window's part where it is compiled in: the module's or the program's own.
WindowPart& LinkedWindowPart();

// The window's part for the program. Where it cannot be had (a module missing or not loadable),
// this says so in one line on standard error and ends the process with 1.
WindowPart& TheWindowPart();

// The one function that the window's module exports: extern "C" WindowPart* tdv_window_part().
inline constexpr const char* kWindowModuleEntry = "tdv_window_part";

}  // namespace tdv
