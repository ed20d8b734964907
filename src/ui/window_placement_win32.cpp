// Windows keeps a window's placement itself: the flags, the minimised and maximised positions and
// the normal rectangle of the whole frame in work-area coordinates. It is read and handed back
// as it is, so that the file holds what the Windows program writes for the same window, to the
// pixel, at any display scaling; Qt's own frame geometry is rounded to scaled pixels and, under
// Wine, leaves out borders. Only where Qt shows no native windows (its offscreen platform) does
// the window take its place from Qt.
#include <windows.h>

#include <QGuiApplication>
#include <QWindow>

#include "window_placement_qt.h"
#include "window_storage.h"

namespace tdv {
namespace {

HWND NativeWindow(QWidget& window) {
  if (QGuiApplication::platformName() != QLatin1String("windows")) return nullptr;
  const auto hwnd = reinterpret_cast<HWND>(window.winId());
  // Qt moves a window that is not on the screen yet only when it shows it; until then Windows
  // still has it where it was made. Qt's pending place goes to Windows first, so that the
  // placement read is the one the window would be shown at.
  QWindow* handle = window.windowHandle();
  if (handle != nullptr && !::IsWindowVisible(hwnd) && handle->geometry() != window.geometry()) {
    handle->setGeometry(window.geometry());
  }
  return hwnd;
}

ScreenPoint ToPoint(const POINT& p) {
  return {static_cast<int>(p.x), static_cast<int>(p.y)};
}

ScreenRect ToRect(const RECT& r) {
  return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
          static_cast<int>(r.bottom)};
}

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT area, LPARAM layout) {
  reinterpret_cast<ScreenLayout*>(layout)->monitors.push_back(ToRect(*area));
  return TRUE;
}

}  // namespace

WindowPlacement QtStoredWindow::Placement() {
  const HWND hwnd = NativeWindow(window_);
  if (hwnd == nullptr) {
    WindowPlacement placement;
    placement.maxPosition = maxPosition_;
    placement.normal = QtFrameRect(window_);
    return placement;
  }
  WINDOWPLACEMENT native{};
  native.length = sizeof native;
  if (!::GetWindowPlacement(hwnd, &native)) return {};
  WindowPlacement placement;
  placement.flags = static_cast<int>(native.flags);
  placement.minPosition = ToPoint(native.ptMinPosition);
  placement.maxPosition = ToPoint(native.ptMaxPosition);
  placement.normal = ToRect(native.rcNormalPosition);
  return placement;
}

void QtStoredWindow::SetPlacement(const WindowPlacement& placement) {
  const HWND hwnd = NativeWindow(window_);
  if (hwnd == nullptr) {
    maxPosition_ = placement.maxPosition;
    SetQtFrameRect(window_, placement.normal);
    return;
  }
  WINDOWPLACEMENT native{};
  native.length = sizeof native;
  if (!::GetWindowPlacement(hwnd, &native)) return;
  // The window's show state stays: a window that is not on the screen yet stays hidden.
  if (!::IsWindowVisible(hwnd)) native.showCmd = SW_HIDE;
  native.flags = static_cast<UINT>(placement.flags);
  native.ptMinPosition = {placement.minPosition.x, placement.minPosition.y};
  native.ptMaxPosition = {placement.maxPosition.x, placement.maxPosition.y};
  const ScreenRect& r = placement.normal;
  native.rcNormalPosition = {r.left, r.top, r.right, r.bottom};
  ::SetWindowPlacement(hwnd, &native);
  // Qt hears of the move only later, from its event queue; until then its widget keeps the old
  // geometry and would put the window back there when it shows it. Telling the widget the
  // geometry that Qt's own window already reports moves nothing.
  if (const QWindow* handle = window_.windowHandle()) {
    const QRect now = handle->geometry();
    if (window_.geometry() != now) window_.setGeometry(now);
  }
}

// Windows tells a window's frame before it is shown.
void QtStoredWindow::Shown() {}

ScreenLayout QtStoredWindow::Screens() {
  if (NativeWindow(window_) == nullptr) return QtScreens();
  ScreenLayout layout;
  if (const HDC screen = ::GetDC(nullptr)) {
    layout.pixelsPerInch = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  layout.virtualScreen = {left, top, left + ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                          top + ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  ::EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&layout));
  return layout;
}

ScreenPoint QtStoredWindow::BorderSize() {
  if (NativeWindow(window_) == nullptr || window_.windowFlags().testFlag(Qt::FramelessWindowHint)) {
    return QtBorderSize(window_);
  }
  return {::GetSystemMetrics(SM_CXBORDER), ::GetSystemMetrics(SM_CYBORDER)};
}

}  // namespace tdv
