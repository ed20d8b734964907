// Earlier configurations through the real main window: Undo Last Change from the Tools menu and
// by Ctrl+Z, and the lists written to the settings file as soon as an operation changes them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "Earlier.h"
#include "main_window_fixture.h"
#include "operations.h"
#include "qt_text.h"
#include "snapshots.h"
#include "style_manager.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

class EarlierConfigurationsTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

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
  // The live files alone, without the profiles.
  std::set<std::string> LiveFiles() const {
    std::set<std::string> all;
    for (const auto& e : fs::directory_iterator(live_)) {
      if (e.is_regular_file() && e.path().filename() != "Dornvale.ini")
        all.insert(e.path().filename().string() + "=" + ReadFile(e.path()));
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
  static QString Current(QTreeWidget* list, int column) {
    return list->currentItem() ? list->currentItem()->text(column) : QString();
  }
  // Picks the page's entry and presses Load Profile, as the user would.
  void LoadEntry(CompanionPage& page, int index) {
    page.ComboBox()->setCurrentIndex(index);
    page.ComboBoxChange();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
  }
  void Open(TEarlierConfigurationsForm& window) {
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }

 private slots:
  void init() { MakeWindow(); }
  void cleanup() { TakeDownWindow(); }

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
    Open(window);
    using W = TEarlierConfigurationsForm;
    QCOMPARE(window.windowTitle(), "Earlier Configurations - Kaleth");
    QCOMPARE(Column(window.SnapshotList, W::kBefore), QStringList({"Reset", "Load of 'Work'"}));
    QCOMPARE(Column(window.SnapshotList, W::kNotes), QStringList({"Ctrl+Z undoes this", ""}));
    QCOMPARE(Column(window.SnapshotList, W::kFiles), QStringList({"Kaleth.ini", "Kaleth.ini"}));
    QTRY_VERIFY(window.SnapshotList->hasFocus());
    QTest::keyClick(window.SnapshotList, Qt::Key_Down);
    QCOMPARE(Column(window.FileList, 0),
             QStringList({"Kaleth.ini", "KalethMRU.cfg", "KalethToolBarSettings.cfg",
                          "KalethWindowColumnStates.ini"}));
    QCOMPARE(Column(window.FileList, 1)[1], "not there");
    QCOMPARE(Column(window.FileList, 2)[0], "puts it back");

    // A button's access key clicks it after a short flash, so the effects are waited for.
    AltKey(window, Qt::Key_R);
    QTRY_VERIFY(LiveTree() == before);
    QCOMPARE(window.SnapshotList->topLevelItemCount(), 3);
    QVERIFY(window.SnapshotList->topLevelItem(0)->text(W::kBefore).startsWith("Restore of "));
    QVERIFY(form_->findChild<QAction*>("UndoLastChange1")->text().startsWith("Undo Restore of"));
    Picture(window, "earlier-configurations");

    window.SnapshotList->setCurrentItem(window.SnapshotList->topLevelItem(2));
    AltKey(window, Qt::Key_O);
    QTRY_COMPARE(shell_.requests.size(), std::size_t{1});
    QCOMPARE(shell_.requests[0].verb, "open");
    QVERIFY(fs::is_directory(U8(shell_.requests[0].target)));
    dialogs_->answers = {false, true};
    dialogs_->warnings.clear();
    AltKey(window, Qt::Key_D);
    QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{1});
    QCOMPARE(window.SnapshotList->topLevelItemCount(), 3);
    AltKey(window, Qt::Key_D);
    QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{2});
    QTRY_COMPARE(window.SnapshotList->topLevelItemCount(), 2);
    QCOMPARE(Column(window.SnapshotList, W::kBefore).mid(1), QStringList({"Reset"}));
    QVERIFY(!fs::exists(U8(shell_.requests[0].target)));
    QVERIFY2(QRegularExpression("^Delete Kaleth's configuration of .+ \\(before Load of "
                                "'Work'\\)\\? It can no longer be put back\\.$")
                 .match(Q(dialogs_->warnings.back()))
                 .hasMatch(),
             dialogs_->warnings.back().c_str());
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isVisible());
  }

  // The question counts what changes against the files there now, and the entry restored stays
  // selected although each restore adds a row at the top: a second Restore puts back the same
  // entry, which then changes nothing.
  void restoreAsksAndKeepsTheEntry() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "KalethMRU.cfg", "recent");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "KalethToolBarSettings.cfg", "bar");
    Show();
    CompanionPage& page = form_->Page(0);
    page.SetItems({"Work"});
    const auto before = LiveFiles();
    LoadEntry(page, 0);
    page.Edit()->setText("Work");
    WriteFile(live_ / "KalethMRU.cfg", "later");
    QTest::mouseClick(page.Button(PageButton::Save), Qt::LeftButton);

    TEarlierConfigurationsForm window(*form_, 0);
    Open(window);
    using W = TEarlierConfigurationsForm;
    QCOMPARE(Column(window.SnapshotList, W::kBefore),
             QStringList({"Save over 'Work'", "Load of 'Work'"}));
    // A profile's entry names the profile, and counts its copies.
    dialogs_->answers = {false};
    AltKey(window, Qt::Key_R);
    QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{1});
    QVERIFY2(QRegularExpression("^Put back Kaleth's profile 'Work' of .+ \\(before Save over "
                                "'Work'\\)\\? 1 file of the profile is deleted\\.$")
                 .match(Q(dialogs_->warnings[0]))
                 .hasMatch(),
             dialogs_->warnings[0].c_str());

    fs::remove(live_ / "KalethMRU.cfg");
    WriteFile(live_ / "KalethWindowColumnStates.ini", "columns");
    window.SnapshotList->setCurrentItem(window.SnapshotList->topLevelItem(1));
    const auto now = LiveFiles();
    for (const bool yes : {false, true, true}) {
      dialogs_->answers = {yes};
      const auto asked = dialogs_->warnings.size();
      AltKey(window, Qt::Key_R);
      QTRY_COMPARE(dialogs_->warnings.size(), asked + 1);
      QCOMPARE(Current(window.SnapshotList, W::kBefore), "Load of 'Work'");
      const QString question = Q(dialogs_->warnings.back());
      QVERIFY2(question.startsWith("Put back Kaleth's configuration of "), qPrintable(question));
      if (!yes) {
        QVERIFY(
            question.endsWith(" (before Load of 'Work')? 1 live file is replaced, "
                              "1 is put back, 2 are deleted."));
        QVERIFY(LiveFiles() == now);
        continue;
      }
      QTRY_VERIFY(LiveFiles() == before);
      QVERIFY2(window.StatusLine->text().startsWith("Put back Kaleth's configuration of "),
               qPrintable(window.StatusLine->text()));
      QVERIFY(Current(window.SnapshotList, W::kNotes).startsWith("the live files now"));
      QVERIFY(window.SnapshotList->topLevelItem(0)->text(W::kNotes).endsWith("Ctrl+Z undoes this"));
    }
    QVERIFY(dialogs_->warnings.back().ends_with("? No file changes."));
    QCOMPARE(Column(window.SnapshotList, W::kBefore).size(), 4);
    QVERIFY(dialogs_->notices.empty());
  }

  // An entry taken where nothing was there puts back nothing, which deletes every live file: it
  // asks as Reset does, and No changes nothing.
  void entryOfNothingAsksAsReset() {
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    Show();
    CompanionPage& page = form_->Page(0);
    page.SetItems({"Work"});
    LoadEntry(page, 0);
    QVERIFY(fs::exists(live_ / "Kaleth.ini"));

    TEarlierConfigurationsForm window(*form_, 0);
    Open(window);
    QCOMPARE(Column(window.SnapshotList, TEarlierConfigurationsForm::kFiles),
             QStringList({"(none: nothing was there)"}));
    for (const bool yes : {false, true}) {
      dialogs_->answers = {yes};
      AltKey(window, Qt::Key_R);
      QTRY_COMPARE(dialogs_->warnings.size(), std::size_t{yes ? 2u : 1u});
      QCOMPARE(dialogs_->warnings.back(), std::string(kResetQuestion));
      QTRY_COMPARE(fs::exists(live_ / "Kaleth.ini"), !yes);
    }
    QVERIFY(!page.Button(PageButton::Reset)->isEnabled());
  }

  // A kept file removed by hand: the entry is shown as damaged, naming it, and Restore puts
  // nothing back; a file of it that is whole can still be restored or opened on its own.
  void damagedEntryRestoresNothing() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "KalethMRU.cfg", "recent");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    Show();
    CompanionPage& page = form_->Page(0);
    page.SetItems({"Work"});
    LoadEntry(page, 0);
    const auto entries = ListSnapshots(form_->platform(), Companions()[0]);
    QCOMPARE(entries.size(), std::size_t{1});
    const fs::path kept = U8(SideFolder(entries[0], entries[0].Before()));
    fs::remove(kept / "Kaleth.ini");
    const auto loaded = LiveTree();

    TEarlierConfigurationsForm window(*form_, 0);
    Open(window);
    using W = TEarlierConfigurationsForm;
    QCOMPARE(Current(window.SnapshotList, W::kNotes),
             "Ctrl+Z undoes this; damaged: Kaleth.ini missing");
    QCOMPARE(Column(window.FileList, 2)[0], "missing from the history");
    QVERIFY(!window.RestoreButton->isEnabled());
    window.RestoreButtonClick();
    QVERIFY(dialogs_->warnings.empty());
    QVERIFY(LiveTree() == loaded);
    QCOMPARE(window.SnapshotList->topLevelItemCount(), 1);

    window.FileList->setCurrentItem(window.FileList->topLevelItem(0));
    QVERIFY(!window.RestoreFileButton->isEnabled() && !window.OpenFileButton->isEnabled());
    window.FileList->setCurrentItem(window.FileList->topLevelItem(1));
    const auto opened = shell_.requests.size();
    AltKey(window, Qt::Key_P);
    QTRY_COMPARE(shell_.requests.size(), opened + 1);
    const fs::path copy = U8(shell_.requests.back().target);
    QCOMPARE(ReadFile(copy), "recent");
    QVERIFY(copy.parent_path() != kept);
    AltKey(window, Qt::Key_I);
    QTRY_COMPARE(ReadFile(live_ / "KalethMRU.cfg"), "recent");
    QVERIFY2(dialogs_->warnings.back().ends_with("? The live file is put back."),
             dialogs_->warnings.back().c_str());
    QCOMPARE(ReadFile(live_ / "Kaleth.ini"), "work");
    QCOMPARE(Current(window.SnapshotList, W::kBefore), "Load of 'Work'");
    QVERIFY(window.SnapshotList->topLevelItem(0)
                ->text(W::kBefore)
                .startsWith("Restore of KalethMRU.cfg of "));
  }

  // An entry kept for good outlives the ten places that the later operations take; the
  // unkept entry beside it ages out.
  void keptEntryNeverAgesOut() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "Profiles" / "Kaleth" / "A" / "Kaleth.ini", "a");
    WriteFile(live_ / "Profiles" / "Kaleth" / "B" / "Kaleth.ini", "b");
    Show();
    CompanionPage& page = form_->Page(0);
    page.SetItems({"A", "B"});
    LoadEntry(page, 0);
    LoadEntry(page, 1);
    const auto first = ListSnapshots(form_->platform(), Companions()[0]);
    {
      TEarlierConfigurationsForm window(*form_, 0);
      Open(window);
      window.SnapshotList->setCurrentItem(window.SnapshotList->topLevelItem(1));
      QVERIFY(!window.KeepBox->isChecked());
      AltKey(window, Qt::Key_K);
      QTRY_VERIFY(window.KeepBox->isChecked());
      QCOMPARE(Current(window.SnapshotList, TEarlierConfigurationsForm::kBefore), "Load of 'A'");
      QVERIFY(Current(window.SnapshotList, TEarlierConfigurationsForm::kNotes)
                  .endsWith("kept for good"));
    }
    for (int i = 0; i < 12; ++i) LoadEntry(page, i % 2);
    const auto entries = ListSnapshots(form_->platform(), Companions()[0]);
    QCOMPARE(entries.size(), kSnapshotsKept + 1);
    QCOMPARE(entries.back().id, first[1].id);
    QVERIFY(entries.back().kept);
    QVERIFY(std::none_of(entries.begin(), entries.end(),
                         [&](const Snapshot& e) { return e.id == first[0].id; }));
    QCOMPARE(ReadFile(U8(SideFolder(entries.back(), entries.back().Before())) / "Kaleth.ini"),
             "home");
    // No longer kept, it lies beyond the ten: it ages out at once, not one operation later.
    {
      TEarlierConfigurationsForm window(*form_, 0);
      Open(window);
      window.SnapshotList->setCurrentItem(
          window.SnapshotList->topLevelItem(static_cast<int>(kSnapshotsKept)));
      QVERIFY(window.KeepBox->isChecked());
      AltKey(window, Qt::Key_K);
      QTRY_COMPARE(ListSnapshots(form_->platform(), Companions()[0]).size(), kSnapshotsKept);
    }
    const auto left = ListSnapshots(form_->platform(), Companions()[0]);
    QVERIFY(std::none_of(left.begin(), left.end(),
                         [&](const Snapshot& e) { return e.id == first[1].id; }));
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
