#include "crash_box.h"

#include <QApplication>
#include <QMessageBox>

#include "crash_os.h"

namespace tdv::crash {

void ShowReportBox(const std::string& what, const std::string& reportPath,
                   const std::string& report) {
  if (QApplication::instance() == nullptr) {
    // Without a desktop the file must do.
    if (!os::DesktopAvailable()) return;
    static int argc = 1;
    static char name[] = "Dornvale";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // the process ends after the box, so it stays
  }
  QString text = QStringLiteral("Tarnwick Dornvale has met a problem and must close.\n\n") +
                 QString::fromStdString(what) + QStringLiteral("\n\n");
  if (reportPath.empty()) {
    text += QStringLiteral("The report could not be saved to a file.");
  } else {
    text += QStringLiteral("The report was saved to:\n") + QString::fromStdString(reportPath);
  }
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kBoxTitle), text, QMessageBox::Close);
  box.setObjectName(QStringLiteral("CrashReportBox"));
  // Messages may hold characters that rich text would swallow.
  box.setTextFormat(Qt::PlainText);
  box.setDetailedText(QString::fromStdString(report));
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace tdv::crash
