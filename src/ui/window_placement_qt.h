// A window's place as Qt tells it, turned into the window system's own pixels: what the form
// storage works with where the window system keeps no placement of its own (the Linux window
// systems, and Qt's offscreen platform on any system).
#pragma once

#include <QWidget>

#include "form_storage.h"

namespace tdv {

// The frame rectangle.
ScreenRect QtFrameRect(const QWidget& window);
// Moves and sizes the window so that its frame is this rectangle.
void SetQtFrameRect(QWidget& window, const ScreenRect& frame);
// The window's inside, without the frame, and placing the window by it: where the window system
// tells the frame itself, Qt's guess of it is not needed.
ScreenRect QtInsideRect(const QWidget& window);
void SetQtInsideRect(QWidget& window, const ScreenRect& inside);
ScreenLayout QtScreens();
// The thin border of a window that cannot be resized, none for a frameless one.
ScreenPoint QtBorderSize(const QWidget& window);

}  // namespace tdv
