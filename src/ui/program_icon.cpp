#include "program_icon.h"

namespace tdv {

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/tarnwick-dornvale.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

}  // namespace tdv
