#include "program_icon.h"

namespace tdv {

QIcon ProgramIcon() {
  // On X11 every size of a window icon is decoded and sent to the server before the window
  // shows, which the large ones make noticeably slower. Task bars and menus that want them take
  // the large sizes from the installed icon theme instead.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64}) {
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/tarnwick-dornvale.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace tdv
