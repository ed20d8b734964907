// The crash reporter. Linking it in is all it takes: it installs itself before main runs and
// catches what nobody else caught, exceptions and fatal signals alike. The user sees a report box
// that names the report file written beside it; the program then ends.
#pragma once

#include <QApplication>
#include <exception>
#include <string>

namespace tdv {

// The application object. Exceptions that leave an event handler would otherwise cross Qt's
// event loop, which cannot carry them; here they reach the crash reporter.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override;
};

namespace crash {

// Where reports go: $XDG_STATE_HOME/tarnwick-dornvale, else ~/.local/state/tarnwick-dornvale.
std::string ReportFolder();

// What the report says about an exception: its type and its message.
std::string DescribeException(const std::exception_ptr& error);

// Writes the report, shows the box and ends the process with exit code 1.
[[noreturn]] void ReportAndExit(const std::string& what);

}  // namespace crash
}  // namespace tdv
