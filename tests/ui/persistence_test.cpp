// The window's place, profile lists and current-profile captions across a restart of the
// window, through the real settings file in a throwaway user folder.
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "Main.h"
#include "settings_encoding.h"
#include "test_styles.h"
#include "test_support.h"
#include "window_system_place.h"

namespace tdv {

using namespace tdv::test;

namespace {

QString SizeSuffix() {
  QRect all;
  for (const QScreen* s : QGuiApplication::screens()) all |= s->geometry();
  return QStringLiteral("(%1x%2)").arg(all.width()).arg(all.height());
}

QString Text(const fs::path& file) {
  return QString::fromStdString(DecodeSettingsBytes(ReadFile(file)));
}

void StoreText(const fs::path& file, const QString& text) {
  std::string bytes(kUtf16LeMark);
  AppendUtf16Le(bytes, text.toStdString());
  WriteFile(file, bytes);
}

// A main window whose own close handler may refuse to close.
class RefusingForm : public TDornvaleForm {
 public:
  using TDornvaleForm::TDornvaleForm;
  bool refuse = true;

 protected:
  void closeEvent(QCloseEvent* event) override { event->setAccepted(!refuse); }
};

// A window that lives for the whole run and stores nothing, as the Options window does.
class PlainDialog : public QDialog {
 public:
  PlainDialog(Platform& platform, DialogService& dialogs)
      : report_(dialogs), storage_(*this, {}, platform, dialogs, report_) {}

 private:
  SettingsWriteReport report_;
  WindowStorage storage_;
};

// Boxes that note whether a window was on the screen when each notice came.
class WatchingDialogs : public ScriptedDialogs {
 public:
  QPointer<QWidget> window;
  std::vector<bool> windowUp;
  void Notice(const std::string& text) override {
    ScriptedDialogs::Notice(text);
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    windowUp.push_back(handle != nullptr && handle->isExposed());
  }
};

}  // namespace

class PersistenceTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  std::unique_ptr<FaultyPlatform> platform_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;

  fs::path File() const { return prefix_->LiveFolder(false) / "Dornvale.ini"; }
  std::unique_ptr<TDornvaleForm> NewForm() {
    return std::make_unique<TDornvaleForm>(
        WindowServices{*platform_, *dialogs_, shell_, test::Styles()});
  }
  static void Show(QWidget& w) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
  }

 private slots:
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    platform_ = std::make_unique<FaultyPlatform>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
  }
  void cleanup() {
    QVERIFY(dialogs_->errors.empty());
    QVERIFY(dialogs_->notices.empty());
    dialogs_.reset();
    platform_.reset();
    prefix_.reset();
  }

  // A profile saved on the Kaleth page, the window moved and closed; the next window shows the
  // list, the caption and the place again, and the file holds what the Windows program writes.
  void restartBringsBackProfileCaptionAndPlace() {
    const fs::path live = prefix_->LiveFolder(false);
    for (auto f : Companions()[0].liveFiles) WriteFile(live / std::string(f), "live");

    auto form = NewForm();
    QVERIFY(!fs::exists(File()));
    Show(*form);
    QCOMPARE(ReadFile(File()), std::string("\xFF\xFE"));

    CompanionPage& kaleth = form->Page(0);
    QTest::keyClicks(kaleth.Edit(), "Work");
    QTest::mouseClick(kaleth.Button(PageButton::Save), Qt::LeftButton);
    QCOMPARE(kaleth.Items(), QStringList{"Work"});
    form->move(40, 50);
    QTRY_COMPARE(form->frameGeometry().topLeft(), QPoint(40, 50));
    // What the window system itself reports for the window is what the file must hold.
    const WindowPlacement reported = WindowSystemPlacement(*form);
    form->Exit1Click();
    QVERIFY(form->FormStorage1().Saved());
    form.reset();

    const ScreenRect& r = reported.normal;
    const QString place =
        QStringLiteral("%1,%2,%3,%4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
    const QString minMax = QStringLiteral("%1,%2,%3,%4")
                               .arg(reported.minPosition.x)
                               .arg(reported.minPosition.y)
                               .arg(reported.maxPosition.x)
                               .arg(reported.maxPosition.y);
    QCOMPARE(Text(File()), QStringLiteral("[Dornvale Options]\r\n"
                                          "Flags=%4\r\n"
                                          "PixelsPerInch=96\r\n"
                                          "MinMaxPos%1=%3\r\n"
                                          "MinMaxPos=%3\r\n"
                                          "NormPos%1=%2\r\n"
                                          "NormPos=%2\r\n"
                                          "KalethGroupBox_Caption=Current Profile: Work\r\n"
                                          "TrennicGroupBox_Caption=\r\n"
                                          "MorvandGroupBox_Caption=\r\n"
                                          "QuilbyGroupBox_Caption=\r\n"
                                          "PanodrelGroupBox_Caption=\r\n"
                                          "\r\n"
                                          "[Dornvale Options\\KalethComboBox_Items]\r\n"
                                          "Item0=Work\r\n"
                                          "Count=1\r\n"
                                          "\r\n"
                                          "[Dornvale Options\\TrennicComboBox_Items]\r\n"
                                          "Count=0\r\n"
                                          "\r\n"
                                          "[Dornvale Options\\MorvandComboBox_Items]\r\n"
                                          "Count=0\r\n"
                                          "\r\n"
                                          "[Dornvale Options\\QuilbyComboBox_Items]\r\n"
                                          "Count=0\r\n"
                                          "\r\n"
                                          "[Dornvale Options\\PanodrelComboBox_Items]\r\n"
                                          "Count=0\r\n"
                                          "\r\n")
                               .arg(SizeSuffix(), place, minMax)
                               .arg(reported.flags));

    form = NewForm();
    const QPoint centred = form->pos();
    QVERIFY(centred != QPoint(40, 50));
    Show(*form);
    CompanionPage& again = form->Page(0);
    QCOMPARE(again.Items(), QStringList{"Work"});
    QCOMPARE(again.ComboBox()->currentIndex(), -1);
    QCOMPARE(again.Caption(), QStringLiteral("Current Profile: Work"));
    QVERIFY(!again.Button(PageButton::Load)->isEnabled());
    QVERIFY(!again.Button(PageButton::Delete)->isEnabled());
    QVERIFY(again.Button(PageButton::Reset)->isEnabled());
    QCOMPARE(WindowSystemPlacement(*form).normal, reported.normal);
  }

  // A stored place of the window's own size, as the Windows program writes it, is the window
  // system's place for the window afterwards, to the pixel, and the next save writes it back.
  void storedPlaceIsTheWindowSystemsPlace() {
    auto form = NewForm();
    Show(*form);
    const ScreenRect now = WindowSystemPlacement(*form).normal;
    form->Exit1Click();
    form.reset();
    const ScreenRect stored{30, 40, 30 + now.width(), 40 + now.height()};
    const QString place = QStringLiteral("%1,%2,%3,%4")
                              .arg(stored.left)
                              .arg(stored.top)
                              .arg(stored.right)
                              .arg(stored.bottom);
    StoreText(File(), "[Dornvale Options]\r\nFlags=0\r\nNormPos=" + place + "\r\n");
    form = NewForm();
    Show(*form);
    QCOMPARE(WindowSystemPlacement(*form).normal, stored);
    form->Exit1Click();
    form.reset();
    QVERIFY2(Text(File()).contains("\r\nNormPos=" + place + "\r\n"), qPrintable(Text(File())));
  }

  // Which stored place the window takes at its first show; when none fits it stays where it was
  // created, centred on the screen. The caption comes back in every case.
  void placementAtFirstShow_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<QPoint>("corner");
    const QString sized = SizeSuffix();
    QTest::newRow("plain key") << "NormPos=10,20,386,291\r\n" << true << QPoint(10, 20);
    QTest::newRow("sized key over plain")
        << "NormPos=10,20,386,291\r\nNormPos" + sized + "=30,40,406,311\r\n"
        << true << QPoint(30, 40);
    QTest::newRow("other pixels per inch") << "PixelsPerInch=144\r\nNormPos=10,20,386,291\r\n"
                                           << false << QPoint();
    // Inside the screens' area by its upper left corner, whatever size the test's screen has.
    const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
    const QPoint inside = screens.bottomRight() - QPoint(200, 200);
    QTest::newRow("lower right corner off every monitor")
        << QStringLiteral("NormPos=%1,%2,%3,%4\r\n")
               .arg(inside.x())
               .arg(inside.y())
               .arg(inside.x() + 376)
               .arg(inside.y() + 271)
        << false << QPoint();
    QTest::newRow("upper left corner off every monitor") << "NormPos=-20,10,356,281\r\n"
                                                         << false << QPoint();
  }
  void placementAtFirstShow() {
    QFETCH(QString, keys);
    QFETCH(bool, applied);
    QFETCH(QPoint, corner);
    StoreText(File(), "[Dornvale Options]\r\nFlags=0\r\n" + keys +
                          "KalethGroupBox_Caption=Current Profile: Home\r\n");
    auto form = NewForm();
    const QPoint created = form->pos();
    Show(*form);
    if (applied) {
      const ScreenRect placed = WindowSystemPlacement(*form).normal;
      QCOMPARE(QPoint(placed.left, placed.top), corner);
    } else {
      QCOMPARE(form->frameGeometry().topLeft(), created);
    }
    QCOMPARE(form->Page(0).Caption(), QStringLiteral("Current Profile: Home"));
  }

  // The first show's write fails: the notice waits until the window it belongs to is on the
  // screen, and it is the only one of the run although the next writes fail too.
  void failedFirstWriteIsToldOnceTheWindowIsUp() {
    WatchingDialogs dialogs;
    platform_->failStep = 1;
    auto form = std::make_unique<TDornvaleForm>(
        WindowServices{*platform_, dialogs, shell_, test::Styles()});
    dialogs.window = form.get();
    form->show();
    QVERIFY(dialogs.notices.empty());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_COMPARE(dialogs.windowUp, std::vector<bool>{true});
    QVERIFY(dialogs.notices[0].starts_with("The settings could not be saved"));
    platform_->failStep = platform_->steps + 1;
    form->Exit1Click();
    form.reset();
    QCOMPARE(dialogs.notices.size(), std::size_t{1});
    QVERIFY(dialogs.errors.empty());
  }

  // A settings file that cannot be used, or whose content cannot be decoded: the window comes
  // up, and then the one notice of the run says so, through the close and the release.
  void oddSettingsFileIsToldOnceTheWindowIsUp_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("told");
    QTest::newRow("a folder") << true << "will not be kept";
    QTest::newRow("binary") << false << "Dornvale.ini.unreadable-1";
  }
  void oddSettingsFileIsToldOnceTheWindowIsUp() {
    QFETCH(bool, folder);
    QFETCH(QString, told);
    const std::string binary(
        "\x7F"
        "ELF\x02\x01\x01\0\0\0",
        10);
    if (folder) {
      fs::create_directories(File() / "inside");
    } else {
      WriteFile(File(), binary);
    }
    WatchingDialogs dialogs;
    auto form = std::make_unique<TDornvaleForm>(
        WindowServices{*platform_, dialogs, shell_, test::Styles()});
    dialogs.window = form.get();
    form->show();
    QVERIFY(dialogs.notices.empty());
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTRY_COMPARE(dialogs.windowUp, std::vector<bool>{true});
    QVERIFY2(QString::fromStdString(dialogs.notices[0]).contains(told), dialogs.notices[0].c_str());
    form->Page(0).SetItems({"Work"});
    form->Exit1Click();
    form.reset();
    QCOMPARE(dialogs.notices.size(), std::size_t{1});
    QVERIFY(dialogs.errors.empty());
    if (folder) {
      QVERIFY(fs::is_directory(File() / "inside"));
    } else {
      QCOMPARE(ReadFile(File().string() + ".unreadable-1"), binary);
      QVERIFY(Text(File()).contains("Item0=Work\r\n"));
    }
  }

  // The window's own close handler refuses: nothing is saved then. The save that the close did
  // not make comes when the window is destroyed.
  void refusedCloseSavesOnDestroy() {
    auto form = std::make_unique<RefusingForm>(
        WindowServices{*platform_, *dialogs_, shell_, test::Styles()});
    Show(*form);
    const std::string before = ReadFile(File());
    form->Page(3).SetItems({"Kept"});
    QVERIFY(!form->close());
    QVERIFY(!form->FormStorage1().Saved());
    QCOMPARE(ReadFile(File()), before);
    form.reset();
    QVERIFY(Text(File()).contains("[Dornvale Options\\QuilbyComboBox_Items]\r\nItem0=Kept\r\n"));
  }

  // A window that stores nothing: its store re-reads and writes the file at its first show, at
  // each close, however the dialog ends, and once more when it is released.
  // Two windows with stores of their own stand for two copies of the program on one folder.
  // What one saves or deletes shows in the other while it runs, which keeps the entry it picked
  // and what was typed in its name field; neither close brings back or drops an entry.
  void anotherCopysChangesShowWithoutLosingTheWindowsState() {
    const fs::path live = prefix_->LiveFolder(false);
    for (auto f : Companions()[0].liveFiles) WriteFile(live / std::string(f), "live");
    auto a = NewForm();
    auto b = NewForm();
    Show(*a);
    Show(*b);
    CompanionPage& pageA = a->Page(0);
    CompanionPage& pageB = b->Page(0);
    auto save = [](CompanionPage& page, const char* name) {
      page.Edit()->clear();
      QTest::keyClicks(page.Edit(), name);
      QTest::mouseClick(page.Button(PageButton::Save), Qt::LeftButton);
    };
    auto pick = [](CompanionPage& page, int index) {
      page.ComboBox()->setCurrentIndex(index);
      emit page.ComboBox()->activated(index);
    };

    save(pageA, "A1");
    QTest::keyClicks(pageB.Edit(), "Half");
    QTRY_COMPARE(pageB.Items(), QStringList{"A1"});
    QCOMPARE(pageB.Edit()->text(), QStringLiteral("Half"));
    QCOMPARE(pageB.ComboBox()->currentIndex(), -1);

    save(pageB, "B1");
    QTRY_COMPARE(pageA.Items(), (QStringList{"A1", "B1"}));
    pick(pageB, 0);
    QTest::keyClicks(pageB.Edit(), "x");
    save(pageA, "A2");
    QTRY_COMPARE(pageB.Items(), (QStringList{"A1", "B1", "A2"}));
    QCOMPARE(pageB.ComboBox()->currentText(), QStringLiteral("A1"));
    QCOMPARE(pageB.Edit()->text(), QStringLiteral("A1x"));
    QVERIFY(pageB.Button(PageButton::Delete)->isEnabled());

    // A deletes the entry B picked: B's pick goes, and with it what only a pick allows.
    pick(pageA, 0);
    QTest::mouseClick(pageA.Button(PageButton::Delete), Qt::LeftButton);
    QCOMPARE(pageA.Items(), (QStringList{"B1", "A2"}));
    QTRY_COMPARE(pageB.Items(), (QStringList{"B1", "A2"}));
    QCOMPARE(pageB.ComboBox()->currentIndex(), -1);
    QVERIFY(!pageB.Button(PageButton::Load)->isEnabled());
    QVERIFY(!pageB.Button(PageButton::Delete)->isEnabled());

    b->Exit1Click();
    b.reset();
    save(pageA, "A3");
    a->Exit1Click();
    a.reset();
    SettingsStore reread(*platform_);
    std::vector<std::string> items;
    reread.ReadStringList("Dornvale Options\\KalethComboBox_Items", items);
    QCOMPARE(items, (std::vector<std::string>{"B1", "A2", "A3"}));
  }

  void storelessWindowRunsItsBatches() {
    auto dialog = std::make_unique<PlainDialog>(*platform_, *dialogs_);
    int writes = platform_->replaces;
    Show(*dialog);
    QCOMPARE(platform_->replaces, ++writes);
    // Nothing changed: the file is not written again.
    dialog->accept();
    QCOMPARE(platform_->replaces, writes);
    Show(*dialog);
    QCOMPARE(platform_->replaces, writes);
    // Another program adds a key; the close batch reads it first and keeps it.
    StoreText(File(), "[Elsewhere]\r\nKey=kept\r\n");
    fs::last_write_time(File(), fs::last_write_time(File()) + std::chrono::seconds(5));
    QVERIFY(dialog->close());
    QCOMPARE(platform_->replaces, ++writes);
    dialog.reset();
    QCOMPARE(platform_->replaces, writes);
    QCOMPARE(Text(File()), QStringLiteral("[Elsewhere]\r\nKey=kept\r\n\r\n"));
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::PersistenceTest)
#include "persistence_test.moc"
