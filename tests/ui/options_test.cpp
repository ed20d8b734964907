// The Options window through whole runs: what start-up applies from the settings file, what the
// user's picks ask and store, how the restart answer ends the run, and what the file holds after
// both windows are gone.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <memory>

#include "Main.h"
#include "Options.h"
#include "native.h"
#include "settings.h"
#include "style_manager.h"
#include "style_table.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

constexpr char kQuestion[] = "\n\rDornvale restart required, close Dornvale now?";
constexpr char kIndexPath[] = "Dornvale Options\\StyleComboBox_ItemIndex";
// A look that nothing in these runs asks for: while it stays in force, no style was requested.
const QString kUntouched = QStringLiteral("Windows10 Green");

void Pick(QComboBox* combo, int row) {
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(view->window()));
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// The two windows of a run, made in the program's order and gone in the reverse order.
struct Run {
  std::unique_ptr<TDornvaleForm> main;
  std::unique_ptr<TOptionsForm> options;
  bool escClosed = false;

  Run(DialogService& dialogs, ShellService& shell)
      : main(std::make_unique<TDornvaleForm>(
            WindowServices{test::PlatformWithoutProcesses(), dialogs, shell, test::Styles()})),
        options(std::make_unique<TOptionsForm>(*main)) {}
  ~Run() {
    options.reset();
    main.reset();
  }

  // Runs the message loop with the Options window opened from the menu item, does the user's
  // steps in it and then leaves the program running. True when the program ended by itself.
  bool OpenOptions(const QStringList& steps) {
    QTimer inOptions;
    inOptions.setSingleShot(true);
    inOptions.callOnTimeout([this, steps] { Do(steps); });
    QTimer stillRunning;
    stillRunning.setSingleShot(true);
    stillRunning.callOnTimeout([] { QCoreApplication::exit(1); });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.callOnTimeout([] { QCoreApplication::exit(2); });
    watchdog.start(10000);
    QTimer::singleShot(0, main.get(), [&] {
      inOptions.start(0);
      main->Options1Click();
      // The run is ended from inside the window's own loop, so a run that was ended leaves this
      // loop before its next event: the timer fires only in a run that goes on.
      stillRunning.start(0);
    });
    const int status = QApplication::exec();
    return status == 0;
  }

  void Do(const QStringList& steps) {
    if (!QTest::qWaitForWindowExposed(options.get())) return;
    QComboBox* list = options->StyleComboBox;
    for (const QString& step : steps) {
      if (step.startsWith("pick ")) Pick(list, step.mid(5).toInt());
      if (step == "down") QTest::keyClick(list, Qt::Key_Down);
      if (step == "esc") {
        QTest::keyClick(list, Qt::Key_Escape);
        if (options->isHidden()) escClosed = true;
      }
      if (step == "close") options->close();
    }
  }
};

}  // namespace

class OptionsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  ScriptedDialogs dialogs_;
  RecordingShell shell_;

 private slots:
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    dialogs_ = ScriptedDialogs();
    QVERIFY(test::Styles().TrySetStyle(kUntouched));
  }
  void cleanup() {
    QCOMPARE(OptionsForm, nullptr);
    QVERIFY(dialogs_.errors.empty());
    QVERIFY(test::Styles().TrySetStyle(StyleManager::NativeName()));
    prefix_.reset();
  }

  void window() {
    Run run(dialogs_, shell_);
    TOptionsForm& o = *run.options;
    QCOMPARE(OptionsForm, &o);
    QCOMPARE(o.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(o.size(), QSize(299, 63));
    QCOMPARE(o.minimumSize(), o.maximumSize());
    QVERIFY(!(o.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                 Qt::WindowContextHelpButtonHint)));
    QVERIFY(o.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(o.StyleGroupBox->title(), QStringLiteral("Style"));
    QCOMPARE(o.StyleComboBox->geometry(), QRect(8, 23, 286, 23));
    QVERIFY(!o.StyleComboBox->isEditable());
    QStringList entries;
    for (int i = 0; i < o.StyleComboBox->count(); ++i) entries << o.StyleComboBox->itemText(i);
    QStringList names;
    for (const StyleRow& row : kStyleTable) names << QString::fromUtf8(row.name.data());
    QCOMPARE(entries, names);

    run.main->move(100, 120);
    run.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(run.main.get()));
    o.show();
    QVERIFY(QTest::qWaitForWindowExposed(&o));
    QCOMPARE(o.geometry().center(), run.main->geometry().center());
    QCOMPARE(o.StyleGroupBox->geometry(), o.rect());
    o.close();
    QVERIFY(o.isHidden());
  }

  // One run with the file as stored beforehand, the user's steps in the Options window and the
  // answers to the restart question; then the next start.
  void runs_data() {
    QTest::addColumn<QString>("stored");  // the stored index's value text; "none": no file
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QString>("startLook");  // in force once the windows are made
    QTest::addColumn<int>("shown");          // the selected entry then
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("ended");
    QTest::addColumn<int>("storedAfter");
    QTest::addColumn<QString>("nextLook");

    QTest::newRow("first start without a file") << "none" << QStringList{"close"} << QList<bool>{}
                                                << kUntouched << 0 << 0 << false << 0 << "Windows";
    QTest::newRow("dark, then OK") << "none" << QStringList{"pick 3"} << QList<bool>{true}
                                   << kUntouched << 0 << 1 << true << 3 << "Windows10 Dark";
    QTest::newRow("dark, Cancel, then closed")
        << "none" << QStringList{"pick 3", "close"} << QList<bool>{false} << kUntouched << 0 << 1
        << false << 3 << "Windows10 Dark";
    QTest::newRow("stored purple; arrow keys ask once per step; Esc does not close")
        << "5" << QStringList{"down", "down", "esc", "close"} << QList<bool>{false, false}
        << "Windows10 Purple" << 5 << 2 << false << 7 << "Windows11 Modern Dark";
    QTest::newRow("picking the entry already selected asks nothing")
        << "2" << QStringList{"pick 2", "close"} << QList<bool>{} << "Windows10 Blue" << 2 << 0
        << false << 2 << "Windows10 Blue";
    QTest::newRow("stored 11 selects nothing")
        << "11" << QStringList{"close"} << QList<bool>{} << kUntouched << -1 << 0 << false << -1
        << kUntouched;
    QTest::newRow("stored -1 selects nothing")
        << "-1" << QStringList{"close"} << QList<bool>{} << kUntouched << -1 << 0 << false << -1
        << kUntouched;
    QTest::newRow("stored empty reads 0") << "" << QStringList{"close"} << QList<bool>{}
                                          << "Windows" << 0 << 0 << false << 0 << "Windows";
  }
  void runs() {
    QFETCH(QString, stored);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, answers);
    QFETCH(QString, startLook);
    QFETCH(int, shown);
    QFETCH(int, questions);
    QFETCH(bool, ended);
    QFETCH(int, storedAfter);
    QFETCH(QString, nextLook);
    if (stored != "none")
      SettingsStore(NativePlatform()).WriteString(kIndexPath, stored.toStdString());
    for (bool a : answers) dialogs_.answers.push_back(a);

    {
      Run run(dialogs_, shell_);
      QCOMPARE(test::Styles().ActiveStyleName(), startLook);
      QCOMPARE(run.options->StyleComboBox->currentIndex(), shown);
      run.main->Page(0).SetItems({"Work"});
      run.main->Page(0).SetCaption("Current Profile: Work");
      run.main->show();
      QVERIFY(QTest::qWaitForWindowExposed(run.main.get()));

      QCOMPARE(run.OpenOptions(steps), ended);
      QVERIFY(!run.escClosed);
      QCOMPARE(dialogs_.confirms, std::vector<std::string>(questions, kQuestion));
      QVERIFY(run.options->isHidden());
      // The look of the running program does not change; and the main window was not closed.
      QCOMPARE(test::Styles().ActiveStyleName(), startLook);
      QVERIFY(run.main->isVisible());
      QVERIFY(!run.main->FormStorage1().Saved());
    }

    SettingsStore file(NativePlatform());
    QCOMPARE(file.ReadInteger(kIndexPath, -99), storedAfter);
    std::vector<std::string> items;
    file.ReadStringList("Dornvale Options\\KalethComboBox_Items", items);
    QCOMPARE(items, std::vector<std::string>{"Work"});
    QCOMPARE(file.ReadString("Dornvale Options\\KalethGroupBox_Caption"), "Current Profile: Work");
    QVERIFY(file.ValueExists("Dornvale Options\\NormPos"));

    QVERIFY(test::Styles().TrySetStyle(kUntouched));
    Run next(dialogs_, shell_);
    // In force before the main window is first shown.
    QCOMPARE(test::Styles().ActiveStyleName(), nextLook);
    QCOMPARE(next.options->StyleComboBox->currentIndex(), storedAfter);
  }

  // Every stored index puts its own look in force at start-up, through the main window's
  // SetStyle; the look in force before is another one, so that a look left untouched fails.
  void everyStoredIndexAtStartUp_data() {
    QTest::addColumn<int>("index");
    for (int k = 0; k < kStyleCount; ++k) {
      QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(k).arg(
          QString::fromUtf8(kStyleTable[static_cast<std::size_t>(k)].name.data()))))
          << k;
    }
  }
  void everyStoredIndexAtStartUp() {
    QFETCH(int, index);
    auto name = [](int k) {
      const std::string_view n = kStyleTable[static_cast<std::size_t>(k % kStyleCount)].name;
      return QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
    };
    QVERIFY(test::Styles().TrySetStyle(name(index + 1)));
    SettingsStore(NativePlatform()).WriteInteger(kIndexPath, index);
    Run run(dialogs_, shell_);
    QCOMPARE(run.options->StyleComboBox->currentIndex(), index);
    QCOMPARE(test::Styles().ActiveStyleName(), name(index));
  }

  // The real restart question, answered with Enter as a user answers it.
  void enterInTheRealQuestionEndsTheRun() {
    QString asked;
    {
      MessageBoxDialogs boxes;
      Run run(boxes, shell_);
      run.main->show();
      QVERIFY(QTest::qWaitForWindowExposed(run.main.get()));
      // Looks for the question until it is up, from inside its own loop.
      QTimer answer;
      answer.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        answer.stop();
        asked = box->windowTitle() + '|' + box->text();
        QApplication::setActiveWindow(box);
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : box, Qt::Key_Enter);
      });
      answer.start(20);
      QVERIFY(run.OpenOptions({"down"}));
    }
    QCOMPARE(asked, QStringLiteral("Confirm|") + kQuestion);
    QCOMPARE(SettingsStore(NativePlatform()).ReadInteger(kIndexPath, -99), 1);
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::OptionsTest)
#include "options_test.moc"
