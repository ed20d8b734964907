// The window's place under display scaling: two monitors side by side, the first at 125 % (120
// pixels per inch), the second at 150 % (144). The settings file holds the window system's own
// pixels and its real pixels per inch, as the Windows program writes them at these settings, so
// that files of either program fit the other.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <memory>

#include "Main.h"
#include "native.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

namespace {

// Device pixels: the first monitor 1280 x 1024 at the origin, the second 1024 x 768 right of it.
// The windows have no frames: Qt measures a frame anew, asynchronously, on a screen of another
// scale, which is not what these cases are about.
constexpr char kScreens[] = R"({
  "windowFrameMargins": false,
  "screens": [
    {"name": "A", "x": 0, "y": 0, "width": 1280, "height": 1024,
     "logicalDpi": 120, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "B", "x": 1280, "y": 0, "width": 1024, "height": 768,
     "logicalDpi": 144, "logicalBaseDpi": 96, "dpr": 1}
  ]
})";

QString Text(const fs::path& file) {
  return QString::fromStdString(DecodeSettingsBytes(ReadFile(file)));
}

void StoreText(const fs::path& file, const QString& text) {
  std::string bytes(kUtf16LeMark);
  AppendUtf16Le(bytes, text.toStdString());
  WriteFile(file, bytes);
}

}  // namespace

class ScalingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;

  fs::path File() const { return prefix_->LiveFolder(false) / "Dornvale.ini"; }
  std::unique_ptr<TDornvaleForm> ShownForm() {
    auto form = std::make_unique<TDornvaleForm>(
        WindowServices{test::PlatformWithoutProcesses(), *dialogs_, shell_, test::Styles()});
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
  }

 private slots:
  void initTestCase() {
    // The layout is what every case below relies on.
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens[0]->geometry(), QRect(0, 0, 1024, 819));
    QCOMPARE(screens[0]->devicePixelRatio(), 1.25);
    QCOMPARE(screens[1]->geometry().topLeft(), QPoint(1280, 0));
    QCOMPARE(screens[1]->devicePixelRatio(), 1.5);
  }
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
  }
  void cleanup() {
    QVERIFY(dialogs_->errors.empty());
    dialogs_.reset();
    prefix_.reset();
  }

  // The window is moved (in Qt's scaled pixels) and closed; the file holds device pixels, and the
  // next window comes back exactly where this one was.
  void savedInDevicePixels_data() {
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QPoint>("deviceCorner");
    QTest::addColumn<double>("ratio");
    QTest::newRow("125 % monitor") << QPoint(40, 48) << QPoint(50, 60) << 1.25;
    QTest::newRow("150 % monitor") << QPoint(1300, 20) << QPoint(1310, 30) << 1.5;
  }
  void savedInDevicePixels() {
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, deviceCorner);
    QFETCH(double, ratio);
    auto form = ShownForm();
    QVERIFY(form);
    form->move(moveTo);
    QTRY_COMPARE(form->frameGeometry().topLeft(), moveTo);
    const QRect frame = form->frameGeometry();
    form->Exit1Click();
    form.reset();

    const QString place = QStringLiteral("%1,%2,%3,%4")
                              .arg(deviceCorner.x())
                              .arg(deviceCorner.y())
                              .arg(deviceCorner.x() + qRound(frame.width() * ratio))
                              .arg(deviceCorner.y() + qRound(frame.height() * ratio));
    const QString text = Text(File());
    QVERIFY2(text.contains("PixelsPerInch=120\r\n"), qPrintable(text));
    QVERIFY2(text.contains("MinMaxPos(2304x1024)=-1,-1,-1,-1\r\n"), qPrintable(text));
    QVERIFY2(text.contains("NormPos(2304x1024)=" + place + "\r\nNormPos=" + place + "\r\n"),
             qPrintable(text));

    form = ShownForm();
    QVERIFY(form);
    QCOMPARE(form->frameGeometry(), frame);
  }

  // Files as the Windows program writes them; where none fits, the window stays centred on the
  // first monitor, where it was made.
  void restoredFromDevicePixels_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QPoint>("corner");  // in Qt's scaled pixels; null: not applied
    QTest::newRow("written at 125 %")
        << "PixelsPerInch=120\r\nNormPos(2304x1024)=100,200,560,494\r\n"
        << QPoint(80, 160);
    QTest::newRow("on the 150 % monitor") << "PixelsPerInch=120\r\nNormPos=1430,150,1890,444\r\n"
                                          << QPoint(1380, 100);
    QTest::newRow("near the lower right corner, on the monitor only in device pixels")
        << "PixelsPerInch=120\r\nNormPos=800,700,1260,994\r\n"
        << QPoint(640, 560);
    QTest::newRow("written at 100 %") << "PixelsPerInch=96\r\nNormPos=100,200,560,494\r\n"
                                      << QPoint();
    QTest::newRow("lower right corner below the 150 % monitor")
        << "PixelsPerInch=120\r\nNormPos=1430,600,1890,894\r\n"
        << QPoint();
  }
  void restoredFromDevicePixels() {
    QFETCH(QString, keys);
    QFETCH(QPoint, corner);
    StoreText(File(), "[Dornvale Options]\r\nFlags=0\r\n" + keys);
    auto form = std::make_unique<TDornvaleForm>(
        WindowServices{test::PlatformWithoutProcesses(), *dialogs_, shell_, test::Styles()});
    const QPoint created = form->frameGeometry().topLeft();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->frameGeometry().topLeft(), corner.isNull() ? created : corner);
  }
};

}  // namespace tdv

// The monitors are the offscreen platform's, described in a file of this run.
int main(int argc, char** argv) {
  const tdv::test::fs::path name =
      "tdv-scaling-screens-" + std::to_string(QCoreApplication::applicationPid()) + ".json";
  // Qt splits the platform's arguments at ':'. Where paths begin with a drive (Windows), the file
  // lies in the current folder and is named without one.
  const tdv::test::fs::path temp = tdv::test::fs::temp_directory_path();
  const tdv::test::fs::path layout = temp.has_root_name() ? name : temp / name;
  std::ofstream(layout) << tdv::kScreens;
  qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(layout.string()));
  int status = 0;
  {
    QApplication app(argc, argv);
    tdv::test::fs::remove(layout);
    tdv::ScalingTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}

#include "scaling_test.moc"
