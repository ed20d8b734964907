// A small program that carries the crash reporter and fails on request inside its event loop:
// "throw" throws from an event handler, "segv" receives a fatal signal.
#include <signal.h>

#include <QPushButton>
#include <QTimer>
#include <stdexcept>
#include <string>

#include "crash_reporter.h"

int main(int argc, char* argv[]) {
  tdv::Application app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  QPushButton window(QStringLiteral("probe"));
  window.setWindowTitle(QStringLiteral("probe"));
  window.show();
  QTimer::singleShot(200, &window, [mode] {
    if (mode == "throw") throw std::runtime_error("thrown from a <handler>");
    if (mode == "segv") ::raise(SIGSEGV);
  });
  return QApplication::exec();
}
