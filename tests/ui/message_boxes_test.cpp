// The real boxes, answered from the keyboard as a user answers them.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "qt_services.h"

namespace tdv {

class MessageBoxesTest : public QObject {
  Q_OBJECT

  // What the box showed: title, icon, buttons (the default one marked with *), text format.
  QString seen_;
  // How far the box's centre was from the screen's, at its final size.
  QPoint offCentre_;

  // Runs one box through the real dialog service and presses the key once the box is up.
  QString Answer(const std::function<QString()>& ask, Qt::Key key) {
    seen_.clear();
    QTimer::singleShot(0, this, [this, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      QApplication::setActiveWindow(box);
      if (!QTest::qWaitForWindowActive(box)) return;
      QStringList buttons;
      for (QAbstractButton* b : box->buttons()) {
        const auto* push = qobject_cast<QPushButton*>(b);
        buttons << b->text().remove('&') + (push && push->isDefault() ? "*" : "");
      }
      seen_ = QStringLiteral("%1|icon=%2|%3|%4|%5")
                  .arg(box->windowTitle())
                  .arg(box->icon())
                  .arg(buttons.join(','))
                  .arg(box->textFormat() == Qt::PlainText ? "plain" : "rich", box->text());
      offCentre_ = box->frameGeometry().center() - box->screen()->availableGeometry().center();
      // Keys go where the user's keys go: to the widget that has the focus.
      QTest::keyClick(QApplication::focusWidget(), key);
    });
    // A box that ignores the key would block the test for good.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    watchdog.callOnTimeout([] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(-1);
    });
    watchdog.start(5000);
    const QString result = ask();
    return watchdog.isActive() ? result : "still open";
  }

 private slots:
  void answeredByKeyboard_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("seen");
    const QString warning = "Warning|icon=2|Yes*,No|plain|Sure <b>?</b> ";
    const QString confirm = "Confirm|icon=4|OK*,Cancel|plain|Sure <b>?</b> ";
    QTest::newRow("warning, Enter is Yes") << "warning" << int(Qt::Key_Return) << "yes" << warning;
    QTest::newRow("warning, Esc is No") << "warning" << int(Qt::Key_Escape) << "no" << warning;
    QTest::newRow("confirm, Enter is OK") << "confirm" << int(Qt::Key_Enter) << "yes" << confirm;
    QTest::newRow("confirm, Esc is Cancel") << "confirm" << int(Qt::Key_Escape) << "no" << confirm;
    QTest::newRow("notice, Enter") << "notice" << int(Qt::Key_Return) << "closed"
                                   << "Tarnwick Dornvale|icon=0|OK*|plain|Sure <b>?</b> ";
    QTest::newRow("notice, Esc") << "notice" << int(Qt::Key_Escape) << "closed"
                                 << "Tarnwick Dornvale|icon=0|OK*|plain|Sure <b>?</b> ";
    QTest::newRow("error, Esc") << "error" << int(Qt::Key_Escape) << "closed"
                                << "Error|icon=3|Close*|plain|Sure <b>?</b> ";
    // The text of the Options window's restart question, which starts with a line break.
    QTest::newRow("confirm, two lines")
        << "confirm" << int(Qt::Key_Escape) << "no"
        << "Confirm|icon=4|OK*,Cancel|plain|\n\rDornvale restart required, close Dornvale now?";
  }
  void answeredByKeyboard() {
    QFETCH(QString, kind);
    QFETCH(int, key);
    QFETCH(QString, result);
    QFETCH(QString, seen);
    MessageBoxDialogs boxes;
    DialogService& dialogs = boxes;
    const std::string text = seen.section('|', 4).toStdString();
    const QString answer = Answer(
        [&]() -> QString {
          if (kind == "warning") return dialogs.AskWarning(text) ? "yes" : "no";
          if (kind == "confirm") return dialogs.AskConfirm(text) ? "yes" : "no";
          if (kind == "notice") dialogs.Notice(text);
          if (kind == "error") dialogs.Error(text);
          return "closed";
        },
        static_cast<Qt::Key>(key));
    QCOMPARE(seen_, seen);
    QCOMPARE(answer, result);
    // Centred at the size it is shown at, not at the size it had before it was laid out.
    QVERIFY2(offCentre_.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre_.x()).arg(offCentre_.y())));
  }

  // The busy cursor is pushed once however often it is asked for, and popped once.
  void busyCursor() {
    QWidget window;
    {
      WidgetWindowService service(window);
      service.SetWindowCaption("Dornvale");
      QCOMPARE(window.windowTitle(), "Dornvale");
      service.SetBusyCursor(true);
      service.SetBusyCursor(true);
      QVERIFY(QApplication::overrideCursor());
      QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
      service.SetBusyCursor(false);
      QCOMPARE(QApplication::overrideCursor(), nullptr);
      service.SetBusyCursor(true);
    }
    // Nor does a service that goes away while busy leave the hourglass behind.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::MessageBoxesTest)
#include "message_boxes_test.moc"
