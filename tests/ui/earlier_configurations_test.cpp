// Earlier configurations through the real main window: Undo Last Change from the Tools menu and
// by Ctrl+Z, and the lists written to the settings file as soon as an operation changes them.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "Earlier.h"
#include "Main.h"
#include "snapshots.h"
#include "style_manager.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

class EarlierConfigurationsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  fs::path live_;
  std::unique_ptr<FaultyPlatform> platform_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;
  std::unique_ptr<TDornvaleForm> form_;

  QAction* Undo() { return form_->findChild<QAction*>("UndoLastChange1"); }
  QAction* Redo() { return form_->findChild<QAction*>("Redo1"); }
  std::set<std::string> LiveTree() const {
    std::set<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(live_)) {
      if (e.path().filename() == "Dornvale.ini") continue;
      all.insert(fs::relative(e.path(), live_).generic_string() +
                 (e.is_regular_file() ? "=" + ReadFile(e.path()) : "/"));
    }
    return all;
  }
  void Show() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void PickFirst(CompanionPage& page) {
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
  }
  void CtrlZ() { QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier); }
  // An access key reaches the buttons of the active window only; the offscreen platform may hand
  // activation back to the main window after a dialog has been shown.
  static void AltKey(QWidget& window, Qt::Key key) {
    window.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &window);
    QTest::keyClick(&window, key, Qt::AltModifier);
  }
  static QStringList Column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      texts << list->topLevelItem(i)->text(column);
    return texts;
  }
  // The window in the program's own look and in a dark one, whose face it must take on; with
  // TDV_SCREENSHOT_DIR set the pictures are kept there (the README's come from here).
  void Picture(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("TDV_SCREENSHOT_DIR");
    if (!folder.isEmpty()) window.grab().save(folder + "/" + name + ".png");
    QVERIFY(test::Styles().TrySetStyle(QStringLiteral("Windows11 Modern Dark"), true, *dialogs_));
    const QImage dark = window.grab().toImage();
    QCOMPARE(dark.pixelColor(2, dark.height() - 3),
             QApplication::palette().color(QPalette::Window));
    if (!folder.isEmpty()) dark.save(folder + "/" + name + "-dark.png");
    QVERIFY(test::Styles().TrySetStyle(QStringLiteral("Windows"), true, *dialogs_));
  }

 private slots:
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    live_ = prefix_->LiveFolder();
    platform_ = std::make_unique<FaultyPlatform>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
    form_ = std::make_unique<TDornvaleForm>(*platform_, *dialogs_, shell_, test::Styles());
  }
  void cleanup() {
    form_.reset();
    platform_.reset();
    dialogs_.reset();
    prefix_.reset();
  }

  void undoAndRedoByKeyboard() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "KalethMRU.cfg", "recent");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "KalethToolBarSettings.cfg", "bar");
    Show();
    QVERIFY(!Undo()->isEnabled());
    QCOMPARE(Undo()->text(), "Undo Last Change");
    QCOMPARE(Undo()->shortcut(), QKeySequence("Ctrl+Z"));

    CompanionPage& page = form_->Page(0);
    page.SetItems({"Work"});
    page.SetCaption("Current Profile: Home");
    PickFirst(page);
    const auto before = LiveTree();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    QCOMPARE(ReadFile(live_ / "Kaleth.ini"), "work");
    const auto loaded = LiveTree();
    QVERIFY(Undo()->isEnabled());
    QCOMPARE(Undo()->text(), "Undo Load of 'Work'");

    CtrlZ();
    QVERIFY(LiveTree() == before);
    QCOMPARE(page.Caption(), "Current Profile: Home");
    QCOMPARE(Undo()->text(), "Undo Last Change");
    QVERIFY(!Undo()->isEnabled());
    QCOMPARE(Redo()->text(), "Redo Load of 'Work'");
    QCOMPARE(Redo()->shortcuts(),
             QList<QKeySequence>({QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
    // Nothing older to undo: a second Ctrl+Z changes nothing.
    CtrlZ();
    QVERIFY(LiveTree() == before);
    QTest::keyClick(form_.get(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(LiveTree() == loaded);
    QCOMPARE(page.Caption(), "Current Profile: Work");
    QVERIFY(!Redo()->isEnabled());
    QCOMPARE(Undo()->text(), "Undo Load of 'Work'");

    // Another page has its own earlier configurations: none here.
    form_->PageControl()->setCurrentIndex(1);
    QVERIFY(!Undo()->isEnabled());
    QCOMPARE(Undo()->text(), "Undo Last Change");
    form_->PageControl()->setCurrentIndex(0);
    QVERIFY(Undo()->isEnabled());

    // While the companion runs, nothing is put back.
    platform_->processes = {"Kaleth.exe"};
    CtrlZ();
    QCOMPARE(dialogs_->notices, std::vector<std::string>{"Close Kaleth First"});
    QVERIFY(LiveTree() == loaded);
    QCOMPARE(form_->windowTitle(), "Tarnwick Dornvale");
  }

  // Driven by keyboard: the newest first, a restore that can itself be undone, a deletion only
  // after Yes, and the folder handed to the shell.
  void earlierConfigurationsWindow() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    Show();
    CompanionPage& page = form_->Page(0);
    page.SetItems({"Work"});
    PickFirst(page);
    const auto before = LiveTree();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    QTest::mouseClick(page.Button(PageButton::Reset), Qt::LeftButton);
    QVERIFY(!fs::exists(live_ / "Kaleth.ini"));

    TEarlierConfigurationsForm window(*form_, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.windowTitle(), "Earlier Configurations - Kaleth");
    QCOMPARE(Column(window.SnapshotList, 1), QStringList({"Reset", "Load of 'Work'"}));
    QCOMPARE(Column(window.SnapshotList, 2), QStringList({"Kaleth.ini", "Kaleth.ini"}));
    QTRY_VERIFY(window.SnapshotList->hasFocus());
    QTest::keyClick(window.SnapshotList, Qt::Key_Down);
    QCOMPARE(Column(window.FileList, 0),
             QStringList({"Kaleth.ini", "KalethMRU.cfg", "KalethToolBarSettings.cfg",
                          "KalethWindowColumnStates.ini"}));
    QCOMPARE(Column(window.FileList, 1)[1], "not there");
    Picture(window, "earlier-configurations");

    // A button's access key clicks it after a short flash, so the effects are waited for.
    AltKey(window, Qt::Key_R);
    QTRY_VERIFY(LiveTree() == before);
    QCOMPARE(window.SnapshotList->topLevelItemCount(), 3);
    QVERIFY(window.SnapshotList->topLevelItem(0)->text(1).startsWith("Restore of "));
    QVERIFY(form_->findChild<QAction*>("UndoLastChange1")->text().startsWith("Undo Restore of"));

    window.SnapshotList->setCurrentItem(window.SnapshotList->topLevelItem(2));
    AltKey(window, Qt::Key_O);
    QTRY_COMPARE(shell_.requests.size(), std::size_t{1});
    QCOMPARE(shell_.requests[0].verb, "open");
    QVERIFY(fs::is_directory(U8(shell_.requests[0].target)));
    dialogs_->answers = {false, true};
    dialogs_->warnings.clear();  // the Reset question
    AltKey(window, Qt::Key_D);
    QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{1});
    QCOMPARE(window.SnapshotList->topLevelItemCount(), 3);
    AltKey(window, Qt::Key_D);
    QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{2});
    QTRY_COMPARE(window.SnapshotList->topLevelItemCount(), 2);
    QCOMPARE(Column(window.SnapshotList, 1).mid(1), QStringList({"Reset"}));
    QVERIFY(!fs::exists(U8(shell_.requests[0].target)));
    QCOMPARE(dialogs_->warnings.back(),
             "Are you sure you want to delete the selected earlier configuration ? ");
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
  }

  // The file holds the new entry while the window is still open, in the very form that closing
  // the window writes.
  void listsAreWrittenAsSoonAsTheyChange() {
    WriteFile(live_ / "Morvand.ini", "live");
    Show();
    const fs::path ini = live_ / "Dornvale.ini";
    form_->PageControl()->setCurrentIndex(2);
    CompanionPage& page = form_->Page(2);
    page.Edit()->setText("Work");
    QTest::mouseClick(page.Button(PageButton::Save), Qt::LeftButton);
    const std::string afterSave = ReadSettingsText(ini);
    QVERIFY2(afterSave.find("MorvandComboBox_Items]\r\nItem0=Work\r\nCount=1") != std::string::npos,
             afterSave.c_str());
    QVERIFY(afterSave.find("MorvandGroupBox_Caption=Current Profile: Work") != std::string::npos);
    const std::string bytes = ReadFile(ini);
    form_->close();
    QCOMPARE(ReadFile(ini), bytes);
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::EarlierConfigurationsTest)
#include "earlier_configurations_test.moc"
