// The main window driven as a user drives it: key presses, clicks, scripted answers to the boxes,
// a fresh window and a fresh user folder for every test.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>

#include "Main.h"
#include "command_line.h"
#include "handed_over.h"
#include "paths.h"
#include "qt_services.h"
#include "test_styles.h"
#include "test_support.h"
#include "window_system_place.h"

namespace tdv {
namespace {

using namespace tdv::test;

// Remembers the window's caption and the cursor at every box and at every copy, to show what
// the user saw while an operation ran.
struct Witness {
  QWidget* window = nullptr;
  QStringList seen;
  void Note(const char* what) {
    const QCursor* c = QApplication::overrideCursor();
    seen << QStringLiteral("%1 caption=%2 busy=%3")
                .arg(QString::fromLatin1(what), window->windowTitle(),
                     c && c->shape() == Qt::WaitCursor ? "yes" : "no");
  }
};

class WatchedDialogs : public ScriptedDialogs {
 public:
  Witness* witness = nullptr;
  void Notice(const std::string& text) override {
    witness->Note("notice");
    ScriptedDialogs::Notice(text);
  }
  bool AskWarning(const std::string& text) override {
    witness->Note("question");
    return ScriptedDialogs::AskWarning(text);
  }
};

class WatchedPlatform : public FaultyPlatform {
 public:
  Witness* witness = nullptr;
  FsResult CopyOver(const std::string& from, const std::string& to) override {
    witness->Note("copy");
    return FaultyPlatform::CopyOver(from, to);
  }
};

QString OnOff(const QWidget* w) {
  return w->isEnabled() ? "on" : "off";
}

// The columns of one page's state, in the order the user reads them off the page.
QString State(const CompanionPage& p) {
  return QStringLiteral("load=%1 save=%2 reset=%3 delete=%4 name=\"%5\" caption=\"%6\"")
      .arg(OnOff(p.Button(PageButton::Load)), OnOff(p.Button(PageButton::Save)),
           OnOff(p.Button(PageButton::Reset)), OnOff(p.Button(PageButton::Delete)),
           p.Edit()->text(), p.Caption());
}

// The list's entries with the selected one in brackets.
QString List(const CompanionPage& p) {
  QStringList shown = p.Items();
  const int selected = p.ComboBox()->currentIndex();
  if (selected >= 0) shown[selected] = "[" + shown[selected] + "]";
  return shown.join(',');
}

// Types text key by key; characters outside ASCII arrive as a key with text only, as an
// international keyboard layout sends them, and one outside the Basic Multilingual Plane as one
// key with both halves.
void Type(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c.unicode() < 128) {
      QTest::keyClick(w, c.toLatin1());
    } else {
      const qsizetype units = c.isHighSurrogate() ? 2 : 1;
      QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, units), Qt::NoModifier);
      i += units - 1;
    }
  }
}

void Click(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Opens the profile list and clicks the entry.
void Pick(QComboBox* combo, const QString& entry) {
  const int row = combo->findText(entry);
  QVERIFY(row >= 0);
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  QVERIFY(QTest::qWaitForWindowExposed(view->window()));
  const QRect cell = view->visualRect(view->model()->index(row, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
  QTRY_VERIFY(!view->window()->isVisible());
}

const Companion& Row(int page) {
  return Companions()[static_cast<std::size_t>(page)];
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TempPrefix> prefix_;
  fs::path live_;
  Witness witness_;
  std::unique_ptr<WatchedPlatform> platform_;
  std::unique_ptr<WatchedDialogs> dialogs_;
  RecordingShell shell_;
  std::unique_ptr<TDornvaleForm> form_;

  CompanionPage& Page(int i) { return form_->Page(i); }
  fs::path ProfileDir(int page, const std::string& name) const {
    return live_ / "Profiles" / std::string(Row(page).profileFolder) / name;
  }
  void WriteLive(int page) {
    for (auto f : Row(page).liveFiles) WriteFile(live_ / std::string(f), "live " + std::string(f));
  }
  void Show() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Shows page i and brings it a profile list with the given entries.
  void Prepare(int i, const QStringList& items) {
    Show();
    form_->PageControl()->setCurrentIndex(i);
    Page(i).SetItems(items);
  }

 private slots:
  void init() {
    prefix_ = std::make_unique<TempPrefix>();
    live_ = prefix_->LiveFolder();
    platform_ = std::make_unique<WatchedPlatform>();
    dialogs_ = std::make_unique<WatchedDialogs>();
    shell_.requests.clear();
    form_ = std::make_unique<TDornvaleForm>(
        WindowServices{*platform_, *dialogs_, shell_, test::Styles()});
    witness_ = Witness{form_.get(), {}};
    platform_->witness = dialogs_->witness = &witness_;
  }
  void cleanup() {
    form_.reset();
    platform_.reset();
    dialogs_.reset();
    prefix_.reset();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
  }

  // Window created, then first shown: everything off except Reset Config where the
  // companion's main live file exists, and the first page shown whatever page was active.
  void createdAndShown() {
    WriteFile(live_ / "Kaleth.ini", "x");
    WriteFile(live_ / "TrennicProgramConfigs.ini", "x");  // not Trennic's main live file
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(State(Page(i)), "load=off save=off reset=off delete=off name=\"\" caption=\"\"");
    }
    // What the settings restore before the first show must survive it untouched.
    Page(2).SetItems({"Work", "Home"});
    Page(2).SetCaption("Current Profile: Work");
    form_->PageControl()->setCurrentIndex(3);

    Show();
    QCOMPARE(form_->PageControl()->currentIndex(), 0);
    QCOMPARE(form_->windowTitle(), "Tarnwick Dornvale");
    QCOMPARE(State(Page(0)), "load=off save=off reset=on delete=off name=\"\" caption=\"\"");
    QCOMPARE(State(Page(1)), "load=off save=off reset=off delete=off name=\"\" caption=\"\"");
    QCOMPARE(State(Page(2)),
             "load=off save=off reset=off delete=off name=\"\" caption=\"Current Profile: Work\"");
    QCOMPARE(List(Page(2)), "Work,Home");
  }

  // A page not shown yet is made when it is first shown; a command handed over by a later start
  // runs on it all the same, and the page then shows the stored list with the new entry.
  void handedOverToAPageNeverShown() {
    WriteSettingsText(live_ / "Dornvale.ini",
                      "[Dornvale Options]\r\nMorvandGroupBox_Caption=Current Profile: Work\r\n\r\n"
                      "[Dornvale Options\\MorvandComboBox_Items]\r\nItem0=Work\r\nCount=1\r\n");
    WriteLive(2);
    Show();
    for (int i = 1; i < 5; ++i) QVERIFY(!Page(i).Built());

    HandedOverCommands commands(*form_, *platform_);
    Command save;
    save.verb = Verb::Save;
    save.companion = &Row(2);
    save.profile = "Evening";
    std::optional<std::string> answer;
    commands.Take(EncodeCommand(save, PathBuilder(platform_->UserAppDataFolder()).LiveFolder()),
                  [&](const std::string& reply) { answer = reply; });
    QTRY_VERIFY(answer.has_value());

    form_->PageControl()->setCurrentIndex(2);
    QVERIFY(Page(2).GroupBox()->isVisible());
    QCOMPARE(List(Page(2)), "Work,Evening");
    QCOMPARE(
        State(Page(2)),
        "load=off save=off reset=on delete=off name=\"\" caption=\"Current Profile: Evening\"");
    QVERIFY(!Page(3).Built());
  }

  // Picking an entry copies it into the name field and enables Load, Delete and, through the
  // name field, Save. Emptying the field disables Save again; a single blank enables it.
  void pickAndEditName() {
    Prepare(1, {"Work", "Home"});
    CompanionPage& p = Page(1);
    Pick(p.ComboBox(), "Home");
    QCOMPARE(State(p), "load=on save=on reset=off delete=on name=\"Home\" caption=\"\"");
    QCOMPARE(List(p), "Work,[Home]");

    p.Edit()->setFocus();
    p.Edit()->end(false);
    for (int i = 0; i < 4; ++i) QTest::keyClick(p.Edit(), Qt::Key_Backspace);
    QCOMPARE(State(p), "load=on save=off reset=off delete=on name=\"\" caption=\"\"");
    QTest::keyClick(p.Edit(), Qt::Key_Space);
    QCOMPARE(State(p), "load=on save=on reset=off delete=on name=\" \" caption=\"\"");
  }

  // Save: the name is appended, not selected, shown in the caption; the field is emptied.
  void saveProfile() {
    WriteLive(0);
    Prepare(0, {});
    CompanionPage& p = Page(0);
    Type(p.Edit(), "Work");
    QCOMPARE(State(p), "load=off save=on reset=on delete=off name=\"Work\" caption=\"\"");
    Click(p.Button(PageButton::Save));

    QCOMPARE(State(p),
             "load=off save=off reset=on delete=off name=\"\" caption=\"Current Profile: Work\"");
    QCOMPARE(List(p), "Work");
    QCOMPARE(p.ListText(), "");
    QCOMPARE(ReadFile(ProfileDir(0, "Work") / "KalethMRU.cfg"), "live KalethMRU.cfg");
    // The busy caption and the hourglass while the files are copied, and neither afterwards.
    QCOMPARE(witness_.seen.first(), "copy caption=Dornvale busy=yes");
    QCOMPARE(witness_.seen.size(), 4);
    QCOMPARE(form_->windowTitle(), "Tarnwick Dornvale");
    QCOMPARE(dialogs_->notices.size(), 0u);
  }

  // A name made only of dots or holding a pasted backslash is refused before anything runs.
  void saveRefusesUnusableName() {
    WriteLive(0);
    Prepare(0, {});
    CompanionPage& p = Page(0);
    QGuiApplication::clipboard()->setText("a\\b");
    p.Edit()->setFocus();
    QTest::keyClick(p.Edit(), Qt::Key_V, Qt::ControlModifier);
    const QString before = State(p);
    Click(p.Button(PageButton::Save));
    QCOMPARE(State(p), before);
    QCOMPARE(List(p), "");
    QVERIFY(!fs::exists(live_ / "Profiles"));
    QVERIFY(witness_.seen.filter("caption=Dornvale").isEmpty());
    QCOMPARE(dialogs_->notices, std::vector<std::string>{UnusableNameNotice("a\\b")});
    QVERIFY(dialogs_->notices[0].starts_with(
        "This name cannot be used for a profile: it contains the character '\\'.\n\n"));
  }

  // Load restores the picked entry: Load off, Reset on, the caption names it. An entry whose
  // folder has gone changes no file and leaves the caption.
  void loadProfile() {
    WriteFile(ProfileDir(2, "Work") / "Morvand.ini", "saved");
    Prepare(2, {"Work", "Gone"});
    CompanionPage& p = Page(2);
    Pick(p.ComboBox(), "Work");
    Type(p.Edit(), "Other");  // the field's text is not what gets loaded
    Click(p.Button(PageButton::Load));
    QCOMPARE(State(p),
             "load=off save=on reset=on delete=on name=\"WorkOther\" "
             "caption=\"Current Profile: Work\"");
    QCOMPARE(List(p), "[Work],Gone");
    QCOMPARE(ReadFile(live_ / "Morvand.ini"), "saved");

    fs::remove(live_ / "Morvand.ini");
    Pick(p.ComboBox(), "Gone");
    Click(p.Button(PageButton::Load));
    QCOMPARE(State(p),
             "load=off save=on reset=on delete=on name=\"Gone\" "
             "caption=\"Current Profile: Work\"");
    QVERIFY(!fs::exists(live_ / "Morvand.ini"));
  }

  // Reset asks first; Yes deletes the live files, clears the caption and disables Reset; No
  // changes nothing.
  void resetConfig() {
    WriteLive(3);
    WriteFile(live_ / "QuilbyColumnStates.ini", "x");
    Prepare(3, {});
    CompanionPage& p = Page(3);
    p.SetCaption("Current Profile: Work");
    const QString before = State(p);

    dialogs_->answers = {false, true};
    Click(p.Button(PageButton::Reset));
    QCOMPARE(State(p), before);
    QVERIFY(fs::exists(live_ / "Quilby.ini"));

    Click(p.Button(PageButton::Reset));
    QCOMPARE(State(p), "load=off save=off reset=off delete=off name=\"\" caption=\"\"");
    QVERIFY(!fs::exists(live_ / "Quilby.ini"));
    QVERIFY(!fs::exists(live_ / "QuilbyColumnStates.ini"));
    QCOMPARE(dialogs_->warnings, std::vector<std::string>(
                                     2, "Are you sure you want to reset current configuration ? "));
    QCOMPARE(witness_.seen.first(), "question caption=Dornvale busy=no");
  }

  // Delete asks first; No changes nothing. Yes removes the folder and the entry, disables Load
  // and Delete, and keeps the name field, Save and the caption naming the deleted profile.
  void deleteProfile() {
    WriteFile(ProfileDir(4, "Work") / "Panodrel.ini", "saved");
    Prepare(4, {"Home", "Work"});
    CompanionPage& p = Page(4);
    p.SetCaption("Current Profile: Work");
    Pick(p.ComboBox(), "Work");
    const QString before = State(p);

    dialogs_->answers = {false, true};
    Click(p.Button(PageButton::Delete));
    QCOMPARE(State(p), before);
    QVERIFY(fs::exists(ProfileDir(4, "Work")));
    QVERIFY(witness_.seen.filter("caption=Dornvale").isEmpty());

    Click(p.Button(PageButton::Delete));
    QCOMPARE(State(p),
             "load=off save=on reset=off delete=off name=\"Work\" "
             "caption=\"Current Profile: Work\"");
    QCOMPARE(List(p), "Home");
    QVERIFY(!fs::exists(ProfileDir(4, "Work")));
    QCOMPARE(dialogs_->warnings,
             std::vector<std::string>(2, "Are you sure you want to delete selected profile ? "));
  }

  // While the companion runs, Save, Load and Reset show its message and change nothing; the
  // caption already reads the title again while the message is shown.
  void companionRunning() {
    WriteLive(1);
    WriteFile(ProfileDir(1, "Work") / "Trennic.ini", "saved");
    Prepare(1, {"Work"});
    CompanionPage& p = Page(1);
    Pick(p.ComboBox(), "Work");
    platform_->processes = {"C:\\Programs\\Trennic.exe"};
    const QString before = State(p);
    QCOMPARE(before, "load=on save=on reset=on delete=on name=\"Work\" caption=\"\"");
    for (PageButton b : {PageButton::Save, PageButton::Load, PageButton::Reset}) {
      Click(p.Button(b));
    }
    QCOMPARE(State(p), before);
    QCOMPARE(List(p), "[Work]");
    QCOMPARE(dialogs_->notices, std::vector<std::string>(3, "Close Trennic First"));
    QCOMPARE(dialogs_->warnings.size(), 0u);
    QCOMPARE(witness_.seen, QStringList(3, "notice caption=Tarnwick Dornvale busy=no"));
    QCOMPARE(ReadFile(live_ / "Trennic.ini"), "live Trennic.ini");
    QCOMPARE(form_->windowTitle(), "Tarnwick Dornvale");
  }

  // Keys pressed one after another from a page button never run a second operation: after each
  // operation the focus is on the profile list, or on the name field after a Save, where Space
  // and Enter change nothing. The boxes answer Yes, as Enter or Space on their focused button
  // does. Keys: ' ' Space, '\n' Enter, 'z' Ctrl+Z.
  void keysAfterAnOperation_data() {
    QTest::addColumn<PageButton>("start");
    QTest::addColumn<QString>("setup");  // the profile picked, picked and loaded, or a name typed
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focused");  // after the first key
    QTest::addColumn<int>("questions");
    QTest::addColumn<bool>("profileKept");
    QTest::addColumn<bool>("liveKept");
    QTest::newRow("four Spaces from Load Profile") << PageButton::Load << "picked"
                                                   << "    "
                                                   << "KalethComboBox" << 0 << true << true;
    QTest::newRow("Space, Space and Enter from Save Profile") << PageButton::Save << "typed"
                                                              << "  \n"
                                                              << "KalethEdit" << 0 << true << true;
    QTest::newRow("Spaces from Delete Profile") << PageButton::Delete << "picked"
                                                << "   "
                                                << "KalethComboBox" << 1 << false << true;
    QTest::newRow("Spaces from Reset Config") << PageButton::Reset << "picked"
                                              << "   "
                                              << "KalethComboBox" << 1 << true << false;
    QTest::newRow("Ctrl+Z and Space from Reset Config") << PageButton::Reset << "loaded"
                                                        << "z "
                                                        << "KalethComboBox" << 0 << true << true;
  }
  void keysAfterAnOperation() {
    QFETCH(PageButton, start);
    QFETCH(QString, setup);
    QFETCH(QString, keys);
    QFETCH(QString, focused);
    QFETCH(int, questions);
    QFETCH(bool, profileKept);
    QFETCH(bool, liveKept);
    WriteLive(0);
    for (auto f : Row(0).liveFiles) WriteFile(ProfileDir(0, "Work") / std::string(f), "saved");
    Prepare(0, {"Work"});
    CompanionPage& p = Page(0);
    if (setup == "typed") {
      Type(p.Edit(), "Night");
    } else {
      Pick(p.ComboBox(), "Work");
    }
    if (setup == "loaded") Click(p.Button(PageButton::Load));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    p.Button(start)->setFocus(Qt::TabFocusReason);

    QString focusedAfterFirst;
    for (qsizetype i = 0; i < keys.size(); ++i) {
      QWidget* to = QApplication::focusWidget();
      QVERIFY(to != nullptr);
      if (keys[i] == u'z') {
        QTest::keyClick(to, Qt::Key_Z, Qt::ControlModifier);
      } else {
        QTest::keyClick(to, keys[i] == u' ' ? Qt::Key_Space : Qt::Key_Return);
      }
      if (i == 0) focusedAfterFirst = QApplication::focusWidget()->objectName();
    }
    p.ComboBox()->hidePopup();
    QCOMPARE(static_cast<int>(dialogs_->warnings.size()), questions);
    QCOMPARE(fs::exists(ProfileDir(0, "Work") / "Kaleth.ini"), profileKept);
    QCOMPARE(fs::exists(live_ / "Kaleth.ini"), liveKept);
    // Nothing was saved over the profile.
    if (profileKept) QCOMPARE(ReadFile(ProfileDir(0, "Work") / "Kaleth.ini"), "saved");
    QCOMPARE(focusedAfterFirst, focused);
  }

  // Each page's four buttons work on that page's own companion.
  void everyPageDrivesItsOwnCompanion_data() {
    QTest::addColumn<int>("page");
    for (int i = 0; i < 5; ++i) QTest::newRow(Row(i).prefix.data()) << i;
  }
  void everyPageDrivesItsOwnCompanion() {
    QFETCH(int, page);
    WriteLive(page);
    Prepare(page, {});
    CompanionPage& p = Page(page);
    const std::string mainFile(Row(page).mainLiveFile());
    const QString untouched = State(Page((page + 1) % 5));

    Type(p.Edit(), "P1");
    Click(p.Button(PageButton::Save));
    QCOMPARE(ReadFile(ProfileDir(page, "P1") / mainFile), "live " + mainFile);
    WriteFile(live_ / mainFile, "changed");
    Pick(p.ComboBox(), "P1");
    Click(p.Button(PageButton::Load));
    QCOMPARE(ReadFile(live_ / mainFile), "live " + mainFile);
    Click(p.Button(PageButton::Reset));
    QVERIFY(!fs::exists(live_ / mainFile));
    Click(p.Button(PageButton::Delete));
    QVERIFY(!fs::exists(ProfileDir(page, "P1")));
    QCOMPARE(State(p), "load=off save=on reset=off delete=off name=\"P1\" caption=\"\"");
    QCOMPARE(State(Page((page + 1) % 5)), untouched);
  }

  // The key filter drops the nine characters that file names forbid when they are typed, and
  // nothing else; pasted text is not filtered; the field holds at most 50 characters.
  void nameFieldInput_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nine forbidden") << "type"
                                    << "a\"b*c/d:e<f>g?h\\i|j"
                                    << "abcdefghij";
    QTest::newRow("letters digits blanks dots") << "type"
                                                << "Aq 09 .x_-"
                                                << "Aq 09 .x_-";
    // Above code 255 nothing is filtered, also where the low byte is a forbidden code.
    QTest::newRow("beyond Latin-1")
        << "type" << QString::fromUtf8("é€ĪļżЖ") << QString::fromUtf8("é€ĪļżЖ");
    QTest::newRow("51 characters") << "type" << QString(51, 'n') << QString(50, 'n');
    // A character outside the Basic Multilingual Plane takes two of the 50 places; where only one
    // is left it is refused whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("48 characters and an emoji")
        << "type" << QString(48, 'n') + emoji << QString(48, 'n') + emoji;
    QTest::newRow("49 characters and an emoji")
        << "type" << QString(49, 'n') + emoji << QString(49, 'n');
    QTest::newRow("pasted with the limit inside an emoji")
        << "paste" << QString(49, 'n') + emoji + emoji << QString(49, 'n');
    QTest::newRow("pasted") << "paste"
                            << "a?b|c"
                            << "a?b|c";
    QTest::newRow("input method") << "im"
                                  << "x:y>z"
                                  << "xyz";
  }
  void nameFieldInput() {
    QFETCH(QString, how);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    Show();
    QLineEdit* edit = Page(0).Edit();
    edit->setFocus();
    if (how == "type") {
      Type(edit, input);
    } else if (how == "paste") {
      QGuiApplication::clipboard()->setText(input);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(input);
      QApplication::sendEvent(edit, &commit);
    }
    QCOMPARE(edit->text(), expected);
  }

  // Every control stands where the design puts it, on every page.
  void geometry_data() {
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("group box") << "GroupBox" << QRect(0, 0, 360, 168);
    QTest::newRow("profile list") << "ComboBox" << QRect(8, 46, 346, 23);
    QTest::newRow("name field") << "Edit" << QRect(8, 101, 346, 23);
    QTest::newRow("load") << "LoadButton" << QRect(8, 132, 75, 25);
    QTest::newRow("save") << "SaveButton" << QRect(92, 132, 75, 25);
    QTest::newRow("reset") << "CurrentConfigResetButton" << QRect(173, 132, 84, 25);
    QTest::newRow("delete") << "DeleteButton" << QRect(263, 132, 91, 25);
    // Labels keep their place and grow to their text when the font is wider than designed.
    QTest::newRow("first label") << "#1" << QRect(8, 23, 76, 15);
    QTest::newRow("second label") << "#2" << QRect(8, 78, 72, 15);
  }
  void geometry() {
    QFETCH(QString, suffix);
    QFETCH(QRect, rect);
    Show();
    for (int i = 0; i < 5; ++i) {
      // A page's controls are made when it is first shown.
      form_->PageControl()->setCurrentIndex(i);
      const QString name = suffix.startsWith('#')
                               ? QStringLiteral("Label%1").arg(2 * i + suffix.mid(1).toInt())
                               : QString::fromLatin1(Row(i).prefix.data()) + suffix;
      auto* w = form_->findChild<QWidget*>(name);
      QVERIFY2(w, qPrintable(name));
      if (suffix.startsWith('#')) {
        QCOMPARE(w->pos(), rect.topLeft());
        QVERIFY(w->width() >= rect.width() && w->height() >= rect.height());
        QCOMPARE(w->parentWidget(), Page(i).GroupBox());
      } else {
        QCOMPARE(w->geometry(), rect);
      }
    }
  }

  // Fixed size wrapping the page control, no maximise box, centred on the screen.
  void window() {
    Show();
    QTabWidget* pc = form_->PageControl();
    QCOMPARE(pc->objectName(), "PageControl1");
    QCOMPARE(pc->size(), QSize(368, 201));
    QCOMPARE(form_->size(), QSize(368, form_->menuBar()->height() + 201));
    QCOMPARE(pc->geometry().bottom(), form_->rect().bottom());
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QVERIFY(!HasResizeFrame(*form_));
    QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form_->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Centred as well as it can be before the frame is known.
    const QPoint offCentre =
        form_->frameGeometry().center() - form_->screen()->availableGeometry().center();
    QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(QString::number(offCentre.x())));
    QCOMPARE(form_->font().pointSize(), 9);
    // The designed family where it is installed; otherwise one that is, never a family that
    // every widget would have to look for in vain.
    const QString family = form_->font().family();
    QVERIFY2(QFontDatabase::hasFamily("Segoe UI") ? family == "Segoe UI"
                                                  : QFontDatabase::hasFamily(family),
             qPrintable(family));
    QStringList tabs;
    for (int i = 0; i < pc->count(); ++i) {
      tabs << pc->tabText(i) + "=" + pc->widget(i)->objectName();
    }
    QCOMPARE(tabs.join(' '),
             "Kaleth=TabSheet1 Trennic=TabSheet2 Morvand=TabSheet3 Quilby=TabSheet4 "
             "Panodrel=TabSheet5");
  }

  // Where Segoe UI is missing: Tahoma, then a sans serif face, as under a Wine that offers only
  // the host's fonts (its list as Qt read it); never a serif face, though one comes first.
  void designFamilyFallsBackToSansSerif_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("family");
    const QStringList wine = {"C059",
                              "DejaVu Sans",
                              "DejaVu Serif",
                              "Liberation Mono",
                              "Liberation Sans",
                              "Liberation Serif",
                              "MS Shell Dlg",
                              "Nimbus Roman"};
    QTest::newRow("designed") << (wine + QStringList{"Segoe UI", "Tahoma"}) << "Segoe UI";
    QTest::newRow("Tahoma") << (QStringList{"tahoma"} + wine) << "Tahoma";
    QTest::newRow("host's faces") << wine << "Liberation Sans";
    QTest::newRow("DejaVu alone") << QStringList{"C059", "DejaVu Serif", "DejaVu Sans"}
                                  << "DejaVu Sans";
    QTest::newRow("none known") << QStringList{"C059", "Nimbus Roman"} << QString();
  }
  void designFamilyFallsBackToSansSerif() {
    QFETCH(QStringList, installed);
    QFETCH(QString, family);
    QCOMPARE(DesignFamily(installed), family);
  }

  // Captions, hints, tab order, and texts that fit their controls in the font in use (on Linux
  // a substitute for the designed one).
  void pageControls() {
    Show();
    for (int i = 0; i < 5; ++i) {
      CompanionPage& p = Page(i);
      QStringList chain;
      QWidget* w = p.ComboBox();
      for (int n = 0; n < 6; ++n, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
        chain << w->objectName().mid(static_cast<int>(Row(i).prefix.size()));
      }
      QCOMPARE(chain.join(' '),
               "ComboBox Edit LoadButton SaveButton DeleteButton CurrentConfigResetButton");
      QStringList texts;
      for (PageButton b :
           {PageButton::Load, PageButton::Save, PageButton::Reset, PageButton::Delete}) {
        QPushButton* button = p.Button(b);
        // The "&" marks the Alt key and is not shown.
        const QString shown = QString(button->text()).remove('&');
        texts << shown + "|" + button->toolTip();
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(button->fontMetrics().horizontalAdvance(shown) <= room.width(),
                 qPrintable(button->objectName()));
      }
      QCOMPARE(texts.join(" / "),
               "Load Profile|Loads Selected Profile / Save Profile|Saves Profile / "
               "Reset Config|Resets Current Configuration / Delete Profile|Deletes Selected "
               "Profile");
      for (QLabel* label : p.GroupBox()->findChildren<QLabel*>()) {
        QVERIFY(label->fontMetrics().horizontalAdvance(QString(label->text()).remove('&')) <=
                label->width());
      }
      QCOMPARE(p.findChild<QLabel*>(QStringLiteral("Label%1").arg(2 * i + 1))->text().remove('&'),
               "Saved Profiles:");
      QCOMPARE(p.findChild<QLabel*>(QStringLiteral("Label%1").arg(2 * i + 2))->text().remove('&'),
               "Profile Name:");
      QVERIFY(!p.ComboBox()->isEditable());
      QCOMPARE(p.Edit()->maxLength(), 50);
    }
  }

  // The menu as the user reads it, item names and shortcuts included.
  void menu() {
    QStringList shown;
    for (QAction* top : form_->menuBar()->actions()) {
      shown << top->objectName() + "=" + top->text();
      for (QAction* a : top->menu()->actions()) {
        shown << "  " + a->objectName() + "=" + (a->isSeparator() ? "-" : a->text()) +
                     (a->shortcut().isEmpty() ? "" : " " + a->shortcut().toString());
        QVERIFY(a->isVisible() && a->isEnabled());
      }
    }
    QCOMPARE(
        shown.join('\n'),
        "File1=&File\n  Exit1=E&xit\n"
        "ools1=&Tools\n  Options1=&Options\n  N3=-\n  UndoLastChange1=Undo Last Change Ctrl+Z\n"
        "  Redo1=Redo Ctrl+Y\n  EarlierConfigurations1=&Earlier Configurations...\n  "
        "Compare1=&Compare...\n  CreateShortcut1=Create &Shortcut...\n  N4=-\n"
        "  ExportProfile1=E&xport Profile...\n"
        "  ExportAllProfiles1=Export &All Profiles...\n  Import1=&Import...\n"
        "Help1=&Help\n  CheckforUpdates1=Check for &Updates..\n  N1=-\n"
        "  FollowusonFacebook1=Follow us on &Facebook\n"
        "  FollowusonTwitter1=Follow us on &Twitter\n  N2=-\n"
        "  KalethHelp1=&Kaleth Help F1\n  About1=&About");
    QCOMPARE(form_->menuBar()->objectName(), "MainMenu1");
  }

  // F1 acts as the help item; File, Exit closes the window, which ends the program.
  void helpKeyAndExit() {
    Show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTest::keyClick(Page(0).Edit(), Qt::Key_F1);
    QCOMPARE(shell_.requests.size(), 1u);  // the help, in whichever form it is there

    QTimer::singleShot(0, form_->findChild<QAction*>("Exit1"), &QAction::trigger);
    QTimer watchdog;
    watchdog.callOnTimeout([] { QCoreApplication::exit(1); });
    watchdog.start(5000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form_->isVisible());
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::MainWindowTest)
#include "main_window_test.moc"
