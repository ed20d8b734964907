// The Compare window through the real main window: what a Load would change, and the page's list
// put right only by the user's own clicks.
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <set>

#include "Compare.h"
#include "Main.h"
#include "snapshots.h"
#include "style_manager.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

class CompareWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  fs::path live_;
  std::unique_ptr<FaultyPlatform> platform_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;
  std::unique_ptr<TDornvaleForm> form_;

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

  // What a Load would change, and the list put right only by the user's own clicks.
  void profilesAndTheList() {
    const fs::path profiles = live_ / "Profiles" / "Trennic";
    for (const char* f : {"Trennic.ini", "TrennicProgramConfigs.ini", "Brisell.txt"}) {
      WriteFile(live_ / f, std::string("live ") + f);
      WriteFile(profiles / "Work" / f, std::string("live ") + f);
      WriteFile(profiles / "Lost" / f, std::string("lost ") + f);
    }
    fs::remove(profiles / "Lost" / "Brisell.txt");
    Show();
    form_->PageControl()->setCurrentIndex(1);
    form_->Page(1).SetItems({"Work", "Gone"});
    const auto files = LiveTree();

    TCompareForm window(*form_, 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(window.windowTitle(), "Compare - Trennic");
    QCOMPARE(Column(window.ProfileList, 0), QStringList({"Work", "Gone", "Lost"}));
    QCOMPARE(Column(window.ProfileList, 1),
             QStringList({"Same as the live files", "Its folder is gone",
                          "Differs from the live files; found on disk, not in the list"}));
    QCOMPARE(Column(window.FileList, 1), QStringList({"Same", "Same", "Same"}));
    QVERIFY(!window.AddButton->isEnabled() && !window.RemoveButton->isEnabled());

    QTest::keyClick(window.ProfileList, Qt::Key_Down);
    AltKey(window, Qt::Key_R);
    QTRY_COMPARE(form_->Page(1).Items(), QStringList({"Work"}));
    QVERIFY(ReadSettingsText(live_ / "Dornvale.ini")
                .find("TrennicComboBox_Items]\r\nItem0=Work\r\nCount=1") != std::string::npos);

    window.ProfileList->setCurrentItem(window.ProfileList->topLevelItem(1));
    QCOMPARE(Column(window.FileList, 1), QStringList({"Changed", "Changed", "Only live"}));
    Picture(window, "compare");
    AltKey(window, Qt::Key_A);
    QTRY_COMPARE(form_->Page(1).Items(), QStringList({"Work", "Lost"}));
    QCOMPARE(Column(window.ProfileList, 1)[1], "Differs from the live files");
    // Only the list changed: no file, no folder, and no earlier configuration.
    QVERIFY(LiveTree() == files);
    QVERIFY(ListSnapshots(form_->platform(), Companions()[1]).empty());
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::CompareWindowTest)
#include "compare_window_test.moc"
