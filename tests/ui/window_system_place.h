// A window's placement as the window system itself reports it, read past the code under test:
// on Windows GetWindowPlacement, elsewhere (Qt's offscreen platform, at a ratio of 1) the frame
// rectangle with no flags and unset positions.
#pragma once

#include <QTest>
#include <QWidget>

#include "form_storage.h"

namespace tdv::test {

WindowPlacement WindowSystemPlacement(QWidget& window);

// Whether the window system gives the window a frame to resize it by: on Windows its style
// bit, elsewhere the window manager's, drawn unless the size hints fix the size.
bool HasResizeFrame(QWidget& window);

}  // namespace tdv::test

namespace tdv {

// How a failed comparison shows a rectangle.
inline char* toString(const ScreenRect& r) {
  return QTest::toString(
      QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom));
}

}  // namespace tdv
