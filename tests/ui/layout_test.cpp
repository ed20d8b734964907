// Every window on the screens people have: ctest runs this on a 1366 x 768 screen at 100 % and on
// a 1920 x 1080 one at 200 %. With names of the longest kind, each window lies inside the screen
// with all its buttons, a list's columns all stay in view, and a long name is cut short where it
// is painted but kept whole in a tip, in the stored caption and for a screen reader. Times read
// in the user's locale, with seconds where minutes would not tell rows apart. With
// TDV_LAYOUT_SHOTS set, the pictures of the windows are kept there.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <QToolTip>
#include <QTreeWidget>

#include "About.h"
#include "Archive.h"
#include "Compare.h"
#include "Earlier.h"
#include "Options.h"
#include "main_window_fixture.h"
#include "qt_text.h"
#include "tool_window.h"

namespace tdv {

using namespace tdv::test;

namespace {

// Fifty characters, as many as a profile name may hold.
const QString kLongName = QStringLiteral("Weekend Workshop, Wide Monitor, Wacom, Mixed Media");

}  // namespace

class LayoutTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

  // What of the window lies off its screen or hides a button; and the picture kept.
  QStringList Faults(QWidget& window, const QString& name) {
    QStringList faults;
    const QRect screen = window.screen()->availableGeometry();
    if (!screen.contains(window.frameGeometry())) {
      faults << QStringLiteral("%1 at %2,%3 %4x%5 is not inside the screen's %6x%7")
                    .arg(name)
                    .arg(window.frameGeometry().x())
                    .arg(window.frameGeometry().y())
                    .arg(window.frameGeometry().width())
                    .arg(window.frameGeometry().height())
                    .arg(screen.width())
                    .arg(screen.height());
    }
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(&window) || b->window() != &window) continue;
      const QRect at(b->mapToGlobal(QPoint(0, 0)), b->size());
      if (!inside.contains(at) || !screen.contains(at)) {
        faults
            << QStringLiteral("%1: %2 \"%3\" is out of view").arg(name, b->objectName(), b->text());
      }
    }
    for (QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
      // A list of a companion's files shows every one of them.
      if (list->objectName() == QLatin1String("FileList")) {
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
          if (list->visualItemRect(list->topLevelItem(r)).bottom() >= list->viewport()->height()) {
            faults << QStringLiteral("%1: row %2 of %3 is out of view")
                          .arg(name)
                          .arg(r + 1)
                          .arg(list->objectName());
          }
        }
      }
      const int room = list->viewport()->width();
      QHeaderView* header = list->header();
      for (int c = 0; c < list->columnCount(); ++c) {
        if (header->sectionViewportPosition(c) + header->sectionSize(c) > room) {
          faults << QStringLiteral("%1: the column \"%2\" of %3 is out of view")
                        .arg(name, list->headerItem()->text(c), list->objectName());
        }
      }
    }
    const QString folder = qEnvironmentVariable("TDV_LAYOUT_SHOTS");
    if (!folder.isEmpty()) {
      QDir().mkpath(folder);
      window.grab().save(QStringLiteral("%1/%2-%3x%4@%5.png")
                             .arg(folder, name)
                             .arg(window.screen()->geometry().width() * window.devicePixelRatio())
                             .arg(window.screen()->geometry().height() * window.devicePixelRatio())
                             .arg(window.devicePixelRatio() * 100));
    }
    return faults;
  }
  template <typename Window>
  QStringList Shown(Window& window, const QString& name) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return {name + " was not shown"};
    const QStringList faults = Faults(window, name);
    window.close();
    return faults;
  }
  // The tip a window shows where the mouse rests, if any.
  static QString TipAt(QWidget* widget, QPoint at) {
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

 private slots:
  void init() { MakeWindow(); }
  void cleanup() {
    QToolTip::hideText();
    TakeDownWindow();
  }

  void everyWindowInsideTheScreen() {
    QCOMPARE(kLongName.size(), 50);
    // A locale that writes minutes only, unlike the C locale.
    const QLocale before;
    QLocale::setDefault(QLocale("en_US"));
    const auto back = qScopeGuard([&] { QLocale::setDefault(before); });
    const fs::path profiles = live_ / "Profiles" / "Kaleth";
    const std::string name = Utf8(kLongName);
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(profiles / name / "Kaleth.ini", "evening");
    WriteFile(profiles / name / "KalethMRU.cfg", "recent");
    WriteFile(profiles / "Work" / "Kaleth.ini", "work");
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    CompanionPage& page = form_->Page(0);
    page.SetItems({kLongName, "Work"});
    // Three entries in the history, within one minute.
    for (int i : {0, 1, 0}) {
      page.ComboBox()->setCurrentIndex(i);
      page.ComboBoxChange();
      QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    }
    const QString caption = "Current Profile: " + kLongName;
    QCOMPARE(page.Caption(), caption);
    QStringList faults = Faults(*form_, "main");

    // The caption is cut short on the screen only.
    QGroupBox* frame = page.GroupBox();
    QCOMPARE(frame->title(), caption);
    QCOMPARE(QAccessible::queryAccessibleInterface(frame)->text(QAccessible::Name), caption);
    QCOMPARE(TipAt(frame, QPoint(20, 4)), caption);
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
    page.SetCaption("Current Profile: Work");
    QCOMPARE(TipAt(frame, QPoint(20, 4)), QString());
    page.SetCaption(caption);

    TOptionsForm options(*form_);
    faults << Shown(options, "options");
    TDornvaleAboutBox about(shell_);
    faults << Shown(about, "about");
    {
      TEarlierConfigurationsForm earlier(*form_, 0);
      faults << Shown(earlier, "earlier-configurations");
      // Three entries of one minute: with their seconds.
      QCOMPARE(earlier.SnapshotList->topLevelItemCount(), 3);
      for (int i = 0; i < 3; ++i) {
        const QString taken = earlier.SnapshotList->topLevelItem(i)->text(0);
        QVERIFY2(QRegularExpression(" \\d+:\\d\\d:\\d\\d [AP]M$").match(taken).hasMatch(),
                 qPrintable(taken));
      }
      // Made narrow, the window keeps every column in view, and the row of the long name,
      // cut short, shows the whole of it in its tip.
      earlier.show();
      earlier.resize(480, 400);
      QTRY_COMPARE(earlier.SnapshotList->width(), earlier.width() - 2 * earlier.SnapshotList->x());
      faults << Faults(earlier, "earlier-configurations-narrow");
      QTreeWidgetItem* load = earlier.SnapshotList->topLevelItem(2);
      QVERIFY2(load->text(1).contains(kLongName), qPrintable(load->text(1)));
      QCOMPARE(load->toolTip(1), load->text(1));
      // A cell that is not cut has no tip; one that is (the time, in a wider font) shows itself.
      QTreeWidgetItem* other = earlier.SnapshotList->topLevelItem(1);
      QVERIFY(other->toolTip(0).isEmpty() || other->toolTip(0) == other->text(0));
      QCOMPARE(other->toolTip(1), QString());
    }
    {
      TCompareForm compare(*form_, 0);
      compare.show();
      QVERIFY(QTest::qWaitForWindowExposed(&compare));
      QTRY_VERIFY(!compare.Comparing());
      compare.ProfileList->setCurrentItem(compare.ProfileList->topLevelItem(0));
      faults << Faults(compare, "compare");
    }
    {
      ArchiveContents contents{"Tarnwick Dornvale", "6.14", "2027-01-03T07:38:15Z", {}};
      contents.profiles.push_back({&Companions()[0], name, {{"Kaleth.ini", 7, {}}}});
      contents.profiles.push_back({&Companions()[0], "Work", {{"Kaleth.ini", 4, {}}}});
      TImportForm import(form_.get(), "Profiles of both machines.dornvale", contents,
                         [](const Companion&, const std::string&) { return true; });
      faults << Shown(import, "import");
      auto* heading = import.findChild<QLabel*>();
      QVERIFY(heading);
      QVERIFY2(!heading->text().contains("2027-01-03T"), qPrintable(heading->text()));
      QVERIFY2(
          heading->text().contains(TimeText(
              QDateTime(QDate(2027, 1, 3), QTime(7, 38, 15), QTimeZone::utc()).toMSecsSinceEpoch(),
              false)),
          qPrintable(heading->text()));
    }
    QMessageBox box(QMessageBox::Warning, "Warning",
                    "The profile '" + kLongName + "' of Kaleth is there already. Replace it?",
                    QMessageBox::Yes | QMessageBox::No);
    faults << Shown(box, "box");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
  }

  // Minutes as the locale writes them, seconds added only where two moments share a minute; a
  // locale that writes seconds anyway keeps its own form.
  void timesInTheUsersLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("seconds");
    QTest::addColumn<QString>("shown");
    QTest::newRow("en_US") << "en_US" << false << "1/3/27 7:38 AM";
    QTest::newRow("en_US, seconds") << "en_US" << true << "1/3/27 7:38:15 AM";
    QTest::newRow("de_DE") << "de_DE" << false << "03.01.27 07:38";
    QTest::newRow("de_DE, seconds") << "de_DE" << true << "03.01.27 07:38:15";
  }
  void timesInTheUsersLocale() {
    QFETCH(QString, locale);
    QFETCH(bool, seconds);
    QFETCH(QString, shown);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const auto back = qScopeGuard([&] { QLocale::setDefault(before); });
    const std::int64_t ms =
        QDateTime(QDate(2027, 1, 3), QTime(7, 38, 15)).toMSecsSinceEpoch();  // local time
    QCOMPARE(TimeText(ms, seconds), shown);
  }

  void secondsOnlyWhereMinutesAreShared_data() {
    QTest::addColumn<std::vector<std::int64_t>>("moments");
    QTest::addColumn<bool>("needed");
    const std::int64_t minute = 60000;
    const std::int64_t base = 1798875480000;  // the start of a minute
    QTest::newRow("none") << std::vector<std::int64_t>{} << false;
    QTest::newRow("one") << std::vector<std::int64_t>{base} << false;
    QTest::newRow("a minute apart") << std::vector<std::int64_t>{base, base + minute} << false;
    QTest::newRow("the same minute, apart in the list")
        << std::vector<std::int64_t>{base + 59000, base + 3 * minute, base} << true;
    QTest::newRow("one second across a minute")
        << std::vector<std::int64_t>{base - 1000, base} << false;
  }
  void secondsOnlyWhereMinutesAreShared() {
    QFETCH(std::vector<std::int64_t>, moments);
    QFETCH(bool, needed);
    QCOMPARE(SecondsNeeded(moments), needed);
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::LayoutTest)
#include "layout_test.moc"
