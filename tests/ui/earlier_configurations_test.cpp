// Earlier configurations through the real main window: Undo Last Change from the Tools menu and
// by Ctrl+Z, and the lists written to the settings file as soon as an operation changes them.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "Main.h"
#include "snapshots.h"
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

 private slots:
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    live_ = prefix_->LiveFolder();
    platform_ = std::make_unique<FaultyPlatform>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
    form_ = std::make_unique<TDornvaleForm>(*platform_, *dialogs_, shell_);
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
    QCOMPARE(Undo()->text(), "Redo Load of 'Work'");
    CtrlZ();
    QVERIFY(LiveTree() == loaded);
    QCOMPARE(page.Caption(), "Current Profile: Work");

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
