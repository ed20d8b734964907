#include "program_icon.h"

#include <QImage>
#include <QPixmap>
#include <QResource>

namespace tdv {

QIcon ProgramIcon() {
  // The window icon's images lie in the program as plain pixels (BGRA, which is how QImage keeps
  // ARGB32 in memory here): decoding PNGs would load Qt's image readers during start-up, and the
  // X11 backend sends every size to the server before the window shows. Task bars and menus that
  // want larger sizes take them from the installed icon theme.
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64}) {
    const QResource pixels(QStringLiteral(":/icons/window/%1.bgra").arg(size));
    const QByteArray bytes = pixels.uncompressedData();
    if (bytes.size() != qsizetype{size} * size * 4) continue;
    const QImage image(reinterpret_cast<const uchar*>(bytes.constData()), size, size,
                       QImage::Format_ARGB32);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace tdv
