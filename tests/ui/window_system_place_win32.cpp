#include <windows.h>

#include "window_system_place.h"

namespace tdv::test {

WindowPlacement WindowSystemPlacement(QWidget& window) {
  WINDOWPLACEMENT native{};
  native.length = sizeof native;
  ::GetWindowPlacement(reinterpret_cast<HWND>(window.winId()), &native);
  const RECT& r = native.rcNormalPosition;
  WindowPlacement placement;
  placement.flags = static_cast<int>(native.flags);
  placement.minPosition = {static_cast<int>(native.ptMinPosition.x),
                           static_cast<int>(native.ptMinPosition.y)};
  placement.maxPosition = {static_cast<int>(native.ptMaxPosition.x),
                           static_cast<int>(native.ptMaxPosition.y)};
  placement.normal = {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                      static_cast<int>(r.bottom)};
  return placement;
}

bool HasResizeFrame(QWidget& window) {
  const auto style = ::GetWindowLongPtrW(reinterpret_cast<HWND>(window.winId()), GWL_STYLE);
  return (style & WS_THICKFRAME) != 0;
}

}  // namespace tdv::test
