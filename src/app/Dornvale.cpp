// The main program: the application object, the main window, the message loop.
#include <QApplication>

#include "Main.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // The name, not the display name: Qt would append a display name to every window title.
  QApplication::setApplicationName(
      QString::fromUtf8(tdv::kAppTitle.data(), static_cast<qsizetype>(tdv::kAppTitle.size())));
  tdv::TDornvaleForm form;
  form.show();
  return QApplication::exec();
}
