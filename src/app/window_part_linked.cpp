// Where the toolkit is linked into the program (the Windows build), the window's part is its own.
#include "window_part.h"

namespace tdv {

WindowPart& TheWindowPart() {
  return LinkedWindowPart();
}

}  // namespace tdv
