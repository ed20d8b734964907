#include "activation.h"

namespace tdv {

void BringToFront(QWidget& window, const std::string& activationToken) {
  // Qt's Wayland backend takes the token from the environment when the window asks for focus.
  if (!activationToken.empty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.c_str());
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace tdv
