#include "window_placement_qt.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace tdv {
namespace {

ScreenRect ToRect(const QRect& r) {
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

// Qt places windows in pixels that it scales with each screen's pixel ratio; the settings file
// holds the window system's own pixels, as the Windows program writes them at any display
// scaling. A screen's upper-left corner is the same in both; from there on, distances scale by
// the screen's ratio.
//
// Qt gives a screen's size only scaled and rounded, so that at 150 % both 1024 and 1025 device
// pixels are 683; then the even length is taken, as monitors have.
int DeviceLength(int scaled, qreal ratio) {
  const int low = static_cast<int>(std::ceil((scaled - 0.5) * ratio - 1e-9));
  const int nearest = qRound(scaled * ratio);
  if (low < nearest && qRound(low / ratio) == scaled && low % 2 == 0) return low;
  if (nearest % 2 != 0 && qRound((nearest + 1) / ratio) == scaled) return nearest + 1;
  return nearest;
}

QRect DeviceRect(const QScreen& screen) {
  const QRect r = screen.geometry();
  const qreal ratio = screen.devicePixelRatio();
  return {r.topLeft(), QSize(DeviceLength(r.width(), ratio), DeviceLength(r.height(), ratio))};
}

QScreen* ScreenOf(const QWidget& window, const QPoint& logical) {
  if (QScreen* s = QGuiApplication::screenAt(logical)) return s;
  return window.screen();
}

QScreen* DeviceScreenOf(const QWidget& window, const QPoint& device) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (DeviceRect(*s).contains(device)) return s;
  }
  return window.screen();
}

QRect ToDevice(const QRect& logical, const QScreen* screen) {
  if (screen == nullptr) return logical;
  const qreal ratio = screen->devicePixelRatio();
  const QPoint origin = screen->geometry().topLeft();
  const QPointF corner = QPointF(logical.topLeft() - origin) * ratio;
  return {origin + corner.toPoint(), (QSizeF(logical.size()) * ratio).toSize()};
}

QRect FromDevice(const QRect& device, const QScreen* screen) {
  if (screen == nullptr) return device;
  const qreal ratio = screen->devicePixelRatio();
  const QPoint origin = screen->geometry().topLeft();
  const QPointF corner = QPointF(device.topLeft() - origin) / ratio;
  return {origin + corner.toPoint(), (QSizeF(device.size()) / ratio).toSize()};
}

}  // namespace

ScreenRect QtFrameRect(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  return ToRect(ToDevice(frame, ScreenOf(window, frame.topLeft())));
}

void SetQtFrameRect(QWidget& window, const ScreenRect& r) {
  const QRect device(r.left, r.top, r.width(), r.height());
  const QRect wanted = FromDevice(device, DeviceScreenOf(window, device.topLeft()));
  const QRect frame = window.frameGeometry();
  if (frame == wanted) return;
  // A window is moved by its frame's corner and sized by its inside.
  window.move(wanted.topLeft());
  const QSize inside = wanted.size() - (frame.size() - window.size());
  if (inside != window.size()) window.resize(inside);
}

ScreenRect QtInsideRect(const QWidget& window) {
  const QRect inside = window.geometry();
  return ToRect(ToDevice(inside, ScreenOf(window, inside.topLeft())));
}

void SetQtInsideRect(QWidget& window, const ScreenRect& r) {
  const QRect device(r.left, r.top, r.width(), r.height());
  const QRect wanted = FromDevice(device, DeviceScreenOf(window, device.topLeft()));
  if (window.geometry() != wanted) window.setGeometry(wanted);
}

ScreenLayout QtScreens() {
  ScreenLayout layout;
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    // Qt reports 96 on every scaled screen; the window system's own figure is that times the
    // ratio: 120 at 125 %, 144 at 150 %.
    layout.pixelsPerInch = qRound(primary->logicalDotsPerInch() * primary->devicePixelRatio());
  }
  QRect all;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect device = DeviceRect(*screen);
    all |= device;
    layout.monitors.push_back(ToRect(device));
  }
  layout.virtualScreen = ToRect(all);
  return layout;
}

ScreenPoint QtBorderSize(const QWidget& window) {
  if (window.windowFlags().testFlag(Qt::FramelessWindowHint)) return {0, 0};
  return {1, 1};
}

}  // namespace tdv
