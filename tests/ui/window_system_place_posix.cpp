#include "window_system_place.h"

namespace tdv::test {

WindowPlacement WindowSystemPlacement(QWidget& window) {
  const QRect frame = window.frameGeometry();
  WindowPlacement placement;
  placement.normal = {frame.left(), frame.top(), frame.left() + frame.width(),
                      frame.top() + frame.height()};
  return placement;
}

bool HasResizeFrame(QWidget& window) {
  return window.minimumSize() != window.maximumSize();
}

}  // namespace tdv::test
