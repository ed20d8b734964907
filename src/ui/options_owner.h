// What the Options window needs of the window it belongs to, so that it knows that window only
// through this: the services they share, putting the chosen look in force, and where it opens.
#pragma once

#include <QWidget>

#include "platform.h"
#include "services.h"

namespace tdv {

class OptionsOwner {
 public:
  virtual ~OptionsOwner() = default;

  virtual Platform& platform() const = 0;
  virtual DialogService& dialogs() const = 0;
  // Puts the look that the Options window's style list has selected in force for every window.
  virtual void SetStyle() = 0;
  // The window the Options window is centred on and kept above.
  virtual QWidget& OwnerWindow() = 0;
};

}  // namespace tdv
