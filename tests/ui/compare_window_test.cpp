// The Compare window through the real main window: what a Load would change, and the page's list
// put right only by the user's own clicks.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <set>

#include "Compare.h"
#include "line_diff.h"
#include "main_window_fixture.h"
#include "qt_text.h"
#include "snapshots.h"
#include "style_manager.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

class CompareWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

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

 private slots:
  void init() { MakeWindow(); }
  void cleanup() { TakeDownWindow(); }

  // What a Load would change, and the list put right only by the user's own clicks.
  void profilesAndTheList() {
    const fs::path profiles = live_ / "Profiles" / "Trennic";
    for (const char* f : {"Trennic.ini", "TrennicProgramConfigs.ini", "Brisell.txt"}) {
      WriteFile(live_ / f, std::string("live ") + f);
      WriteFile(profiles / "Work" / f, std::string("live ") + f);
      WriteFile(profiles / "Lost" / f, std::string("lost ") + f);
    }
    fs::remove(profiles / "Lost" / "Brisell.txt");
    fs::create_directories(profiles / " blank");  // a folder the list could never hold
    Show();
    form_->PageControl()->setCurrentIndex(1);
    form_->Page(1).SetItems({"Work", "Gone"});
    const auto files = LiveTree();

    TCompareForm window(*form_, 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(!window.Comparing());
    QCOMPARE(window.windowTitle(), "Compare - Trennic");
    QCOMPARE(Column(window.ProfileList, 0), QStringList({"Work", "Gone", "Lost", " blank"}));
    QCOMPARE(Column(window.ProfileList, 1),
             QStringList({"Same as the live files", "Its folder is gone",
                          "Differs from the live files; found on disk, not in the list",
                          "Found on disk; its name cannot be a profile name"}));
    QCOMPARE(Column(window.FileList, 1), QStringList({"Same", "Same", "Same"}));
    QVERIFY(!window.AddButton->isEnabled() && !window.RemoveButton->isEnabled());

    QTest::keyClick(window.ProfileList, Qt::Key_Down);
    AltKey(window, Qt::Key_R);
    QTRY_COMPARE(form_->Page(1).Items(), QStringList({"Work"}));
    QTRY_VERIFY(!window.Comparing());
    QVERIFY(ReadSettingsText(live_ / "Dornvale.ini")
                .find("TrennicComboBox_Items]\r\nItem0=Work\r\nCount=1") != std::string::npos);

    window.ProfileList->setCurrentItem(window.ProfileList->topLevelItem(1));
    QCOMPARE(Column(window.FileList, 1),
             QStringList({"Changed", "Changed", "Only live: a Load deletes it"}));
    QCOMPARE(Column(window.ChangesView, 0).join("\n"),
             "--- live file\n+++ in the profile 'Lost'\n@@ -1,1 +1,1 @@\n-live Trennic.ini\n"
             "+lost Trennic.ini");
    window.FileList->setCurrentItem(window.FileList->topLevelItem(2));
    QCOMPARE(Column(window.ChangesView, 0).join("\n"), "Only live: a Load deletes it.");
    Picture(window, "compare");
    QVERIFY(!window.LoadButton->isEnabled());  // not in the list: the page cannot load it
    window.ProfileList->setCurrentItem(window.ProfileList->topLevelItem(2));
    QVERIFY(!window.AddButton->isEnabled() && !window.LoadButton->isEnabled());
    window.ProfileList->setCurrentItem(window.ProfileList->topLevelItem(1));
    AltKey(window, Qt::Key_A);
    QTRY_COMPARE(form_->Page(1).Items(), QStringList({"Work", "Lost"}));
    QTRY_VERIFY(!window.Comparing());
    QCOMPARE(Column(window.ProfileList, 1)[1], "Differs from the live files");
    // Only the list changed: no file, no folder; the history has the change, holding no file.
    QVERIFY(LiveTree() == files);
    const auto entries = ListSnapshots(form_->platform(), Companions()[1]);
    QCOMPARE(entries.size(), std::size_t{2});
    QCOMPARE(entries[0].label, "Add to List of 'Lost'");
    QVERIFY(!entries[0].HoldsFiles() && !entries[1].HoldsFiles());

    // Load runs the page's own Load on the entry picked: the live files, the caption and Undo.
    AltKey(window, Qt::Key_L);
    QTRY_COMPARE(ReadFile(live_ / "Trennic.ini"), "lost Trennic.ini");
    QVERIFY(!fs::exists(live_ / "Brisell.txt"));
    QCOMPARE(form_->Page(1).Caption(), "Current Profile: Lost");
    QCOMPARE(ListSnapshots(form_->platform(), Companions()[1]).size(), std::size_t{3});
    QTRY_VERIFY(!window.Comparing());
    QCOMPARE(Column(window.ProfileList, 1)[1], "Same as the live files");
  }
  // Two hundred profiles of four 60 MB files: the window takes keys, shows how far it got, and
  // stops when asked, long before the reading would be through.
  void answersWhileComparing() {
    const fs::path profiles = live_ / "Profiles" / "Kaleth";
    QStringList names;
    const auto sparse = [](const fs::path& path) {
      fs::create_directories(path.parent_path());
      { std::ofstream create(path, std::ios::binary); }
      fs::resize_file(path, 60'000'000);
    };
    for (auto f : Companions()[0].liveFiles) sparse(live_ / std::string(f));
    for (int i = 0; i < 200; ++i) {
      names << QStringLiteral("P%1").arg(i);
      for (auto f : Companions()[0].liveFiles)
        sparse(profiles / Utf8(names.back()) / std::string(f));
    }
    Show();
    form_->Page(0).SetItems(names);
    QElapsedTimer opening;
    opening.start();
    TCompareForm window(*form_, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY2(opening.elapsed() < 2000, "the window waited for the comparison");
    QVERIFY(window.Comparing());
    QTRY_VERIFY(window.ProgressBar->value() > 0);
    QVERIFY(window.CancelButton->isVisible());
    window.ProfileList->setFocus();
    QTest::keyClick(window.ProfileList, Qt::Key_Down);
    QTest::keyClick(window.ProfileList, Qt::Key_Down);
    QCOMPARE(window.ProfileList->currentItem()->text(0), "P2");
    QVERIFY(window.Comparing());
    QElapsedTimer stopping;
    stopping.start();
    QTest::mouseClick(window.CancelButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.Comparing(), 3000);
    QVERIFY(stopping.elapsed() < 3000);
    QCOMPARE(window.ProgressLabel->text(), "The comparison was cancelled.");
    QCOMPARE(window.ProfileList->topLevelItem(0)->text(1),
             "Not compared: the comparison was cancelled");
    QVERIFY(!window.CancelButton->isVisible());
  }

  // The lines a Load removes and adds, with the lines around them that stay.
  void lineDiffOfASmallPair() {
    const std::vector<DiffHunk> hunks = LineDiff(
        "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\nj\r\n", "a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\n");
    QCOMPARE(hunks.size(), std::size_t{2});
    QCOMPARE((std::vector<long long>{hunks[0].beforeLine, hunks[0].beforeCount, hunks[0].afterLine,
                                     hunks[0].afterCount}),
             (std::vector<long long>{1, 5, 1, 5}));
    QStringList lines;
    for (const DiffHunk& hunk : hunks) {
      for (const DiffLine& line : hunk.lines) {
        lines << QString::fromLatin1(line.kind == DiffLine::Kind::Removed ? "-"
                                     : line.kind == DiffLine::Kind::Added ? "+"
                                                                          : " ") +
                     Q(line.text);
      }
    }
    QCOMPARE(lines, QStringList({" a", "-b", "+B", " c", " d", " e", " h", " i", " j", "+k"}));
    QCOMPARE((std::vector<long long>{hunks[1].beforeLine, hunks[1].beforeCount, hunks[1].afterLine,
                                     hunks[1].afterCount}),
             (std::vector<long long>{8, 3, 8, 4}));
    QVERIFY(LineDiff("same\n", "same\r\n").empty());
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::CompareWindowTest)
#include "compare_window_test.moc"
