// Shows the report box for a report that a crashed copy of the program wrote: after a fatal
// fault that copy can no longer be trusted to draw a window itself.
//   dornvale-crash-report REPORT-FILE WHAT
// An empty REPORT-FILE says that no report could be saved.
#include <QApplication>
#include <QFile>

#include "crash_box.h"
#include "crash_os.h"

int main(int argc, char* argv[]) {
  if (argc != 3) return 2;
  if (!tdv::crash::os::DesktopAvailable()) return 0;
  QApplication app(argc, argv);
  // Qt reads the arguments as the system passed them: UTF-16 on Windows, where argv holds the
  // ANSI code page and would lose characters of a user's folder name.
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() != 3) return 2;
  QFile in(arguments.at(1));
  const bool opened = !arguments.at(1).isEmpty() && in.open(QIODevice::ReadOnly);
  const QByteArray report = opened ? in.readAll() : QByteArray();
  tdv::crash::ShowReportBox(arguments.at(2).toStdString(),
                            opened ? arguments.at(1).toStdString() : std::string(),
                            report.toStdString());
  return 0;
}
