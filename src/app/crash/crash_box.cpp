#include "crash_box.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>

namespace tdv::crash {

namespace {
bool HaveDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return true;
  }
  return false;
}
}  // namespace

void ShowReportBox(const std::string& what, const std::string& reportPath,
                   const std::string& report) {
  if (QApplication::instance() == nullptr) {
    // Qt gives up on the whole process when it finds no display; then the file must do.
    if (!HaveDisplay()) return;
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
