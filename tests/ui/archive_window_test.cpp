// Export and import through the real main window: an archive dropped on the window shows what it
// holds, imports what is ticked as a new profile or over one after the question, and an archive
// that is not one is refused with a notice and nothing changed.
#include <QAction>
#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <functional>
#include <memory>

#include "Archive.h"
#include "archive_zip.h"
#include "main_window_fixture.h"
#include "qt_text.h"
#include "snapshots.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {

using namespace tdv::test;

class ArchiveWindowTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

  fs::path Work() const { return live_ / "Profiles" / "Kaleth" / "Work"; }
  // Drops the file on the window as a file manager does; `onWindow` gets the import's window.
  void Drop(const fs::path& file, std::function<void(TImportForm&)> onWindow) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(Utf8(file)))});
    const QPoint at = form_->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &enter);
    QVERIFY(enter.isAccepted());
    const std::size_t notices = dialogs_->notices.size();
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    bool shown = false;
    // The window comes once the drop has ended; until then the timer looks again.
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, form_.get(), [&] {
      auto* window = qobject_cast<TImportForm*>(QApplication::activeModalWidget());
      if (window == nullptr) return;
      look.stop();
      shown = true;
      onWindow(*window);
    });
    look.start();
    QApplication::sendEvent(form_.get(), &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY(shown || dialogs_->notices.size() > notices);
  }

 private slots:
  void init() {
    MakeWindow();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanup() { TakeDownWindow(); }

  void droppedArchiveIsShownAndImported() {
    WriteFile(Work() / "Kaleth.ini", "abc");
    const fs::path archive = prefix_->root() / "Work.dornvale";
    QVERIFY(!ExportToFile(*form_, {{&Companions()[0], "Work"}}, Utf8(archive)));
    QCOMPARE(dialogs_->notices.size(), 1u);
    // The manifest's checksum is SHA-256 itself.
    std::string error, manifest;
    auto zip = LibzipLibrary().OpenReader(Utf8(archive), kMaxArchiveEntries, error);
    QVERIFY(zip);
    auto reader = zip->Open(0, error);
    char buffer[4096];
    for (std::size_t got = 1; got != 0;) {
      QVERIFY(reader->Read(buffer, sizeof buffer, got, error));
      manifest.append(buffer, got);
    }
    QVERIFY(manifest.find("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") !=
            std::string::npos);

    // On a computer without the profile: it comes in new and is appended to the list.
    fs::remove_all(Work());
    form_->Page(0).SetItems({"Home"});
    Drop(archive, [](TImportForm& window) {
      QTreeWidgetItem* group = window.ProfileList->topLevelItem(0);
      QCOMPARE(group->text(0), "Kaleth");
      // A companion's row says nothing of a name: it imports nothing itself.
      QCOMPARE(group->text(4), QString());
      QCOMPARE(group->child(0)->text(0), "Work");
      QCOMPARE(group->child(0)->text(4), "new");
      window.accept();
    });
    QTRY_COMPARE(ReadFile(Work() / "Kaleth.ini"), "abc");
    QCOMPARE(form_->Page(0).Items(), QStringList({"Home", "Work"}));

    // Again over the profile, changed since: replaced after the question, and undone by Ctrl+Z.
    WriteFile(Work() / "Kaleth.ini", "changed");
    Drop(archive, [](TImportForm& window) {
      QCOMPARE(window.ProfileList->topLevelItem(0)->child(0)->text(4),
               "replaces the profile there");
      window.accept();
    });
    QTRY_COMPARE(ReadFile(Work() / "Kaleth.ini"), "abc");
    QCOMPARE(dialogs_->warnings.size(), 1u);
    QVERIFY(Q(dialogs_->warnings[0]).contains("'Work' of Kaleth"));
    QCOMPARE(form_->findChild<QAction*>("UndoLastChange1")->text(), "Undo Import of 'Work'");
    // The import's window may have left the activation elsewhere; the key goes to the main one.
    form_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(ReadFile(Work() / "Kaleth.ini"), "changed");
    QCOMPARE(form_->Page(0).Items(), QStringList({"Home", "Work"}));
  }

  void droppedFileThatIsNoArchiveIsRefused() {
    const fs::path bogus = prefix_->root() / "notes.dornvale";
    WriteFile(bogus, "not a zip at all");
    const auto before = form_->Page(0).Items();
    Drop(bogus, [](TImportForm& window) { window.reject(); });
    QCOMPARE(dialogs_->notices.size(), 1u);
    QVERIFY(Q(dialogs_->notices[0]).contains("nothing was changed"));
    QVERIFY(Q(dialogs_->notices[0]).contains(Q(Utf8(bogus))));
    QCOMPARE(form_->Page(0).Items(), before);
    QVERIFY(!fs::exists(live_ / "Profiles"));
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::ArchiveWindowTest)
#include "archive_window_test.moc"
