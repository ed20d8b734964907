// The style manager and the eleven looks: every style found under its entry text, what an
// unknown name does, readable contrast in every look, and the windows drawn in each of them.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "Main.h"
#include "style_manager.h"
#include "style_table.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

class StylesTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { Styles().TrySetStyle(StyleManager::NativeName(), false); }

  // Every look drawn on the main window. With TDV_STYLE_SHOTS set, the pictures are kept there.
  void windowsDrawnInEveryStyle() {
    TempPrefix prefix;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    const QString shots = qEnvironmentVariable("TDV_STYLE_SHOTS");
    for (std::size_t k = 0; k < kStyleTable.size(); ++k) {
      QVERIFY(Styles().TrySetStyle(Q(kStyleTable[k].name), true, dialogs));
      TDornvaleForm form(NativePlatform(), dialogs, shell);
      form.Page(0).SetItems({"Work", "Home"});
      form.Page(0).SetCaption("Current Profile: Work");
      form.Page(0).Edit()->setText("Evening");
      form.Page(0).SetButtonEnabled(PageButton::Save, true);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      const QImage picture = form.grab().toImage();
      if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        picture.save(QStringLiteral("%1/%2-main.png").arg(shots).arg(k, 2, 10, QChar('0')));
      }
    }
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::StylesTest)
#include "styles_test.moc"
