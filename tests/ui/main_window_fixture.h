// The main window as most window tests use it: on a fresh prefix of its own, over the test
// platform, with scripted boxes and a shell that records what it was asked to open; and what the
// tests of the Tools windows look at those windows with. A test class derives from it beside
// QObject, makes the window in its init() and takes it down in cleanup().
#pragma once

#include <QApplication>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "Main.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv::test {

class MainWindowFixture {
 protected:
  std::unique_ptr<TempPrefix> prefix_;
  std::filesystem::path live_;
  std::unique_ptr<FaultyPlatform> platform_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
  RecordingShell shell_;
  std::unique_ptr<TDornvaleForm> form_;

  // A new prefix and a new window over it, not yet shown.
  void MakeWindow() {
    prefix_ = std::make_unique<TempPrefix>();
    live_ = prefix_->LiveFolder();
    platform_ = std::make_unique<FaultyPlatform>();
    dialogs_ = std::make_unique<ScriptedDialogs>();
    shell_.requests.clear();
    form_ =
        std::make_unique<TDornvaleForm>(WindowServices{*platform_, *dialogs_, shell_, Styles()});
  }
  // The texts of one column of a Tools window's list, top to bottom.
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
    QVERIFY(Styles().TrySetStyle(QStringLiteral("Windows11 Modern Dark"), true, *dialogs_));
    const QImage dark = window.grab().toImage();
    QCOMPARE(dark.pixelColor(2, dark.height() - 3),
             QApplication::palette().color(QPalette::Window));
    if (!folder.isEmpty()) dark.save(folder + "/" + name + "-dark.png");
    QVERIFY(Styles().TrySetStyle(QStringLiteral("Windows"), true, *dialogs_));
  }
  // The window first, as it writes its settings into the prefix as it goes.
  void TakeDownWindow() {
    form_.reset();
    platform_.reset();
    dialogs_.reset();
    prefix_.reset();
  }
};

}  // namespace tdv::test
