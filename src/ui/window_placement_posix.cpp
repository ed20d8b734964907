// The Linux window systems keep no placement flags and no minimised or maximised positions: the
// flags are always 0 and the minimised position is the "not set" value -1,-1; the maximised
// position is only remembered, never applied. The normal rectangle is the frame rectangle.
#include "window_placement_qt.h"
#include "window_storage.h"

namespace tdv {

WindowPlacement QtStoredWindow::Placement() {
  WindowPlacement placement;
  placement.maxPosition = maxPosition_;
  placement.normal = QtFrameRect(window_);
  return placement;
}

void QtStoredWindow::SetPlacement(const WindowPlacement& placement) {
  maxPosition_ = placement.maxPosition;
  SetQtFrameRect(window_, placement.normal);
}

ScreenLayout QtStoredWindow::Screens() {
  return QtScreens();
}

ScreenPoint QtStoredWindow::BorderSize() {
  return QtBorderSize(window_);
}

}  // namespace tdv
