// The crash reporter. Linking it in is all it takes: it installs itself before main runs and
// catches what nobody else caught, exceptions and fatal faults alike. The user sees a report box
// that names the report file written beside it; the program then ends.
#pragma once

#include <QApplication>

#include "crash_report.h"

namespace tdv {

// The application object. Exceptions that leave an event handler would otherwise cross Qt's
// event loop, which cannot carry them; here they reach the crash reporter.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tdv
