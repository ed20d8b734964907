// The running copy's side of a hand-over, and the icon every window carries.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QWidget>

#include "activation.h"
#include "program_icon.h"

namespace tdv {
namespace {

class ActivationTest : public QObject {
  Q_OBJECT

 private slots:
  void RestoresShowsAndPassesTheLaunchToken() {
    struct Case {
      const char* what;
      bool minimised;
      bool shown;
      std::string token;
    };
    const Case cases[] = {
        {"minimised", true, true, "launch-7"},
        {"hidden", false, false, ""},
        {"behind others", false, true, ""},
    };
    for (const Case& c : cases) {
      qunsetenv("XDG_ACTIVATION_TOKEN");
      QWidget window;
      window.resize(200, 100);
      if (c.minimised) {
        window.showMinimized();
      } else if (c.shown) {
        window.show();
      }
      QVERIFY2(QTest::qWaitForWindowExposed(&window) || !c.shown || c.minimised, c.what);
      BringToFront(window, c.token);
      QVERIFY2(!window.isMinimized(), c.what);
      QVERIFY2(window.isVisible(), c.what);
      QCOMPARE(qEnvironmentVariable("XDG_ACTIVATION_TOKEN"), QString::fromStdString(c.token));
    }
  }

  // The window icon's plain pixels are the drawn artwork, colour for colour.
  void TheWindowIconIsTheDrawnIcon() {
    const QIcon icon = ProgramIcon();
    const QDir icons = QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../resources/icons");
    for (const int n : {16, 24, 32, 48, 64}) {
      QVERIFY2(icon.availableSizes().contains(QSize(n, n)), qPrintable(QString::number(n)));
      // Compared premultiplied, as a pixmap holds them: colours under full transparency do not
      // count.
      const auto format = QImage::Format_ARGB32_Premultiplied;
      const QImage drawn =
          QImage(icons.filePath(
                     QStringLiteral("hicolor/%1x%1/apps/example.tarnwick.dornvale.png").arg(n)))
              .convertToFormat(format);
      QVERIFY(!drawn.isNull());
      QCOMPARE(icon.pixmap(n).toImage().convertToFormat(format), drawn);
    }
  }
};

}  // namespace
}  // namespace tdv

QTEST_MAIN(tdv::ActivationTest)
#include "activation_test.moc"
