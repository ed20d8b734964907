// What the running copy does when a later copy hands over to it.
#pragma once

#include <QWidget>
#include <string>

namespace tdv {

// Restores the window when it is minimised, raises and activates it. The token is the later
// copy's launch token; Wayland lets a window take the focus only with it.
void BringToFront(QWidget& window, const std::string& activationToken);

}  // namespace tdv
