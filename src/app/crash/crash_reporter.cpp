#include "crash_reporter.h"

#include <QEvent>

#include "crash_box.h"

namespace tdv {
namespace {

// Installs the reporter while the program's image is set up, before main.
[[maybe_unused]] const bool installed = (crash::Install(crash::ShowReportBox), true);

}  // namespace

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const QString where =
        QString::fromUtf8(receiver->metaObject()->className()) +
        (receiver->objectName().isEmpty() ? QString()
                                          : QStringLiteral(" \"") + receiver->objectName() + '"');
    crash::ReportAndExit(crash::DescribeException(std::current_exception()) + "\n\nRaised while " +
                         where.toStdString() + " handled event " +
                         std::to_string(static_cast<int>(event->type())) + ".");
  }
}

}  // namespace tdv
