// What a screen reader reads of every window, and what the keyboard alone reaches: the windows'
// accessibility trees read in process, and keys sent as a user sends them.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <memory>

#include "About.h"
#include "Archive.h"
#include "Compare.h"
#include "Earlier.h"
#include "Options.h"
#include "accessible.h"
#include "links.h"
#include "main_window_fixture.h"
#include "palette_contrast.h"
#include "qt_text.h"
#include "style_manager.h"
#include "style_table.h"
#include "test_styles.h"
#include "test_support.h"
#include "window_storage.h"

namespace tdv {
namespace {

using namespace tdv::test;

QAccessibleInterface* A(QObject* o) {
  return QAccessible::queryAccessibleInterface(o);
}

QString Describe(QAccessibleInterface* iface) {
  QObject* o = iface->object();
  return QStringLiteral("%1 (role 0x%2, \"%3\")")
      .arg(o ? o->objectName() + ":" + o->metaObject()->className() : QStringLiteral("-"))
      .arg(int(iface->role()), 0, 16)
      .arg(iface->text(QAccessible::Name));
}

// The name a screen reader announces.
QString Spoken(QAccessibleInterface* iface) {
  return iface->text(QAccessible::Name);
}

// Roles a screen reader announces by name; an unnamed one is read as its role alone.
bool NeedsName(QAccessible::Role role) {
  switch (role) {
    case QAccessible::Window:
    case QAccessible::Dialog:
    case QAccessible::AlertMessage:
    case QAccessible::Grouping:
    case QAccessible::Client:
    case QAccessible::PushButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Tree:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Link:
    case QAccessible::Graphic:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::StaticText:
      return true;
    default:
      return false;
  }
}

bool HasControlCharacter(const QString& text) {
  for (QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;
  }
  return false;
}

// Walks a window's tree: every control a screen reader names has a name, names and
// descriptions hold no control characters, and no control claims to steer another.
void Sweep(QAccessibleInterface* iface, QStringList& faults) {
  if (iface == nullptr) return;
  const QString name = Spoken(iface);
  const QAccessible::State state = iface->state();
  // A hidden label (the version the update check reads) is read by nobody.
  const bool hiddenText = state.invisible && iface->role() == QAccessible::StaticText;
  if (NeedsName(iface->role()) && name.trimmed().isEmpty() && !hiddenText) {
    faults << Describe(iface) + " has no name";
  }
  if (HasControlCharacter(name) || HasControlCharacter(iface->text(QAccessible::Description))) {
    faults << Describe(iface) + " holds control characters";
  }
  for (const auto& relation : iface->relations()) {
    // Hidden controls (the tab bar's scroll buttons while every tab fits) are read by nobody;
    // a message box's buttons are tied to Qt's own button row, which no program can undo.
    const bool boxRow = qobject_cast<QDialogButtonBox*>(relation.first->object()) != nullptr &&
                        qobject_cast<QMessageBox*>(relation.first->object()->parent()) != nullptr;
    if (state.invisible || boxRow) continue;
    if (relation.second & (QAccessible::Controller | QAccessible::Controlled)) {
      faults << Describe(iface) + " claims to steer " + Describe(relation.first);
    }
  }
  // Qt's stack of pages is nothing the user meets; a screen reader would read "layered pane".
  if (iface->role() == QAccessible::LayeredPane) faults << Describe(iface) + " is a layered pane";
  // A combo box's popup list is read through the combo box itself.
  if (iface->role() == QAccessible::ComboBox) return;
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    // A screen reader walks the tree both ways.
    if (child != nullptr && (child->parent() != iface || iface->indexOfChild(child) != i)) {
      faults << Describe(child) + " is not found again from " + Describe(iface);
    }
    Sweep(child, faults);
  }
}

QStringList Faults(QWidget* window) {
  QStringList faults;
  Sweep(A(window), faults);
  return faults;
}

QString Name(QObject* o) {
  return A(o)->text(QAccessible::Name);
}

// The names the main window's result notice was shown with, in order. Qt tells a screen
// reader of each showing (an ObjectShow event, which AT-SPI passes on as "showing"); the
// offscreen platform has no accessibility bridge to pass events to, so the showings are counted
// here.
class Heard : public QObject {
 public:
  Heard() { qApp->installEventFilter(this); }
  QStringList shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->objectName() == "OperationResult") {
      shown << static_cast<QWidget*>(watched)->accessibleName();
    }
    return false;
  }
};

// Runs once the next modal loop has started.
void WhenModal(std::function<void(QWidget*)> step) {
  QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

// The widgets that Tab visits from the first, in order, until it comes back to it.
QStringList TabCycle(QWidget* window, QWidget* first) {
  // The offscreen platform may hand activation back to another window after a dialog was
  // shown; the keys go to the active window only.
  window->activateWindow();
  if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; })) {
    return {"(window not active)"};
  }
  first->setFocus(Qt::TabFocusReason);
  QStringList cycle;
  for (int i = 0; i < 20; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr) return cycle << "(nothing)";
    if (i > 0 && focused == first) return cycle;
    cycle << focused->objectName();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  return cycle << "(no way back)";
}

}  // namespace

class AccessibilityTest : public QObject, protected MainWindowFixture {
  Q_OBJECT

  std::unique_ptr<TOptionsForm> options_;

  CompanionPage& Page(int i) { return form_->Page(i); }
  void Show() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  // A page that has been used: two profiles, one loaded, so that there are earlier
  // configurations and a current-profile caption.
  void Use() {
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Night" / "Kaleth.ini", "x");
    CompanionPage& page = Page(0);
    page.SetItems({"Work", "Night"});
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    QCOMPARE(page.Caption(), "Current Profile: Work");
  }

 private slots:
  void init() {
    MakeWindow();
    options_ = std::make_unique<TOptionsForm>(*form_);
  }
  void cleanup() {
    delete DornvaleAboutBox.data();
    options_.reset();
    TakeDownWindow();
  }

  // No control of any window is left without a name, in a fresh state and once used.
  void everyControlIsNamed() {
    Show();
    QCOMPARE(Faults(form_.get()), QStringList());
    Use();
    QCOMPARE(Faults(form_.get()), QStringList());
    for (int i = 1; i < TDornvaleForm::kPageCount; ++i) {
      form_->PageControl()->setCurrentIndex(i);
      QCOMPARE(Faults(form_.get()), QStringList());
    }
    form_->PageControl()->setCurrentIndex(0);

    TEarlierConfigurationsForm earlier(*form_, 0);
    earlier.show();
    QVERIFY(earlier.SnapshotList->topLevelItemCount() > 0);
    QCOMPARE(Faults(&earlier), QStringList());
    TCompareForm compare(*form_, 0);
    compare.show();
    QTRY_VERIFY(!compare.Comparing());
    QCOMPARE(Faults(&compare), QStringList());
    TDornvaleAboutBox* about = GetAboutBox(shell_);
    about->show();
    QCOMPARE(Faults(about), QStringList());
    options_->show();
    QCOMPARE(Faults(options_.get()), QStringList());
  }

  // What each control is read as: its role, its name and what describes it.
  void controlsReadAsShown() {
    Show();
    CompanionPage& page = Page(0);
    struct Row {
      QObject* object;
      QAccessible::Role role;
      QString name;
      QString description;
    };
    auto check = [](const std::vector<Row>& rows) {
      for (const Row& r : rows) {
        QAccessibleInterface* iface = A(r.object);
        QVERIFY2(iface, qPrintable(r.object->objectName()));
        QCOMPARE(iface->role(), r.role);
        QCOMPARE(Spoken(iface), r.name);
        if (!r.description.isNull()) {
          QCOMPARE(iface->text(QAccessible::Description), r.description);
        }
      }
    };
    check({
        {&page, QAccessible::Client, "Kaleth", {}},
        {page.GroupBox(), QAccessible::Grouping, "No current profile", {}},
        {page.ComboBox(), QAccessible::ComboBox, "Saved Profiles", {}},
        {page.Edit(), QAccessible::EditableText, "Profile Name", {}},
        {page.Button(PageButton::Load), QAccessible::PushButton, "Load Profile",
         "Loads Selected Profile"},
        {page.Button(PageButton::Reset), QAccessible::PushButton, "Reset Config",
         "Resets Current Configuration"},
        {&Page(4), QAccessible::Client, "Panodrel", {}},
        {options_->StyleComboBox, QAccessible::ComboBox, "Style", {}},
    });
    // The tabs read as the pages they show, the current one selected; a tab's action shows its
    // page.
    QAccessibleInterface* tabs = A(form_->PageControl()->tabBar());
    QCOMPARE(tabs->role(), QAccessible::PageTabList);
    auto selected = [tabs] {
      QStringList shown;
      for (int i = 0; i < tabs->childCount(); ++i) {
        QAccessibleInterface* tab = tabs->child(i);
        if (tab->role() != QAccessible::PageTab) continue;
        shown << tab->text(QAccessible::Name) + (tab->state().selected ? "*" : "");
        if (!tab->state().selectable) shown << "(not selectable)";
        if (tabs->indexOfChild(tab) != i) shown << "(not found at its index)";
      }
      return shown.join(' ');
    };
    QCOMPARE(selected(), "Kaleth* Trennic Morvand Quilby Panodrel");
    form_->PageControl()->setCurrentIndex(3);
    QCOMPARE(selected(), "Kaleth Trennic Morvand Quilby* Panodrel");
    QCOMPARE(tabs->text(QAccessible::Name), "Quilby");
    tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(form_->PageControl()->currentIndex(), 1);
    QCOMPARE(selected(), "Kaleth Trennic* Morvand Quilby Panodrel");
    form_->PageControl()->setCurrentIndex(0);

    // The labels are the fields' labels, and the fields are labelled by them and by nothing
    // that changes with the page's state.
    auto labels = [](QWidget* w) {
      QStringList names;
      for (const auto& r : A(w)->relations(QAccessible::Label)) names << Name(r.first->object());
      return names;
    };
    QCOMPARE(labels(page.ComboBox()), QStringList{"Saved Profiles:"});
    QCOMPARE(labels(page.Edit()), QStringList{"Profile Name:"});

    // Once a profile is current the group box reads the caption; the fields keep their names,
    // also after that profile is deleted.
    Use();
    check({
        {page.GroupBox(), QAccessible::Grouping, "Current Profile: Work", {}},
        {page.ComboBox(), QAccessible::ComboBox, "Saved Profiles", {}},
        {page.Edit(), QAccessible::EditableText, "Profile Name", {}},
    });
    QTest::mouseClick(page.Button(PageButton::Delete), Qt::LeftButton);
    QCOMPARE(page.Items(), QStringList{"Night"});
    QCOMPARE(Spoken(A(page.ComboBox())), "Saved Profiles");
    QCOMPARE(Name(page.Edit()), "Profile Name");
    QTest::mouseClick(page.Button(PageButton::Reset), Qt::LeftButton);
    QCOMPARE(Name(page.GroupBox()), "No current profile");

    TDornvaleAboutBox* about = GetAboutBox(shell_);
    check({
        {about->Image1, QAccessible::Graphic, "Tarnwick Dornvale",
         "The program's name over dark blue mountains, a moon and a lake"},
        {about->WebsiteLink, QAccessible::Link, about->WebsiteLink->text(), {}},
        {about->EmailLink, QAccessible::Link, about->EmailLink->text(), {}},
        {about->ProductNameVersion, QAccessible::Link,
         QStringLiteral("Tarnwick Dornvale 6.14 : Build: Final, change log"), "Change Log"},
    });
  }

  // Each operation's outcome is announced as a notification, which is never drawn; one that a
  // box has told (the companion runs) or a question answered No is not announced again.
  void outcomesAnnounced() {
    Show();
    Heard heard;
    CompanionPage& page = Page(0);
    WriteFile(live_ / "Kaleth.ini", "home");
    page.Button(PageButton::Reset)->setEnabled(true);
    page.Edit()->setText("Work");
    QTest::mouseClick(page.Button(PageButton::Save), Qt::LeftButton);
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    page.ComboBoxChange();  // Load is off again after a Load
    platform_->processes = {"Kaleth.exe"};
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    platform_->processes.clear();
    dialogs_->answers = {false};
    QTest::mouseClick(page.Button(PageButton::Reset), Qt::LeftButton);
    QTest::mouseClick(page.Button(PageButton::Reset), Qt::LeftButton);
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    fs::remove_all(live_ / "Profiles" / "Kaleth" / "Work");
    QTest::mouseClick(page.Button(PageButton::Delete), Qt::LeftButton);
    QCOMPARE(dialogs_->notices, std::vector<std::string>{"Close Kaleth First"});
    QCOMPARE(heard.shown,
             QStringList({"Saved 'Work'", "Loaded 'Work'", "Kaleth was reset", "Deleted 'Work'"}));
    QCOMPARE(form_->LastAnnouncement(), "Deleted 'Work'");

    // An undo tells what it took back, and the caption it put back.
    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Night" / "Kaleth.ini", "night");
    page.SetItems({"Night"});
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton);
    form_->findChild<QAction*>("UndoLastChange1")->trigger();
    QCOMPARE(heard.shown.mid(4),
             QStringList({"Loaded 'Night'", "Undone: Load of 'Night'. No current profile"}));

    // A pick by the keyboard is told, as the closed list itself tells a screen reader nothing.
    page.SetItems({"Night", "Work"});
    page.ComboBox()->setFocus();
    QTest::keyClick(page.ComboBox(), Qt::Key_Down);
    QTest::keyClick(page.ComboBox(), Qt::Key_Down);
    QCOMPARE(heard.shown.mid(6), QStringList({"Night", "Work"}));

    QWidget* notice = form_->findChild<QWidget*>("OperationResult");
    QVERIFY(notice);
    QCOMPARE(A(notice)->role(), QAccessible::Notification);
    // Nothing of it is drawn.
    QCOMPARE(notice->size(), QSize(0, 0));
    QVERIFY(notice->isVisible());
    const QImage withNotice = form_->grab().toImage();
    notice->hide();
    QCOMPARE(form_->grab().toImage(), withNotice);
  }

  // A closed list is read by its own name with the entry it shows as its value and its text, the
  // same after an entry was picked; the page's frame by the caption shown, however it came.
  void listsAndCaptionsReadAsShown() {
    Show();
    Use();
    CompanionPage& page = Page(0);
    QAccessibleInterface* list = A(page.ComboBox());
    QCOMPARE(list->text(QAccessible::Name), "Saved Profiles");
    QCOMPARE(list->text(QAccessible::Value), "Work");
    QVERIFY(list->textInterface());
    QCOMPARE(list->textInterface()->text(0, list->textInterface()->characterCount()), "Work");
    page.ComboBox()->setCurrentIndex(-1);
    QCOMPARE(list->text(QAccessible::Value), "");
    QCOMPARE(list->text(QAccessible::Name), "Saved Profiles");
    QCOMPARE(A(options_->StyleComboBox)->text(QAccessible::Name), "Style");

    // The stored settings set the caption at a start and when another copy changed it.
    QtStoredWindow stored(*form_);
    struct Change {
      const char* how;
      std::function<void()> change;
      QString read;
    };
    const Change changes[] = {
        {"stored", [&] { stored.SetText("KalethGroupBox", "Caption", "Current Profile: Night"); },
         "Current Profile: Night"},
        {"stored empty", [&] { stored.SetText("KalethGroupBox", "Caption", ""); },
         "No current profile"},
        {"loaded", [&] { QTest::mouseClick(page.Button(PageButton::Load), Qt::LeftButton); },
         "Current Profile: Work"},
        {"undone", [&] { form_->findChild<QAction*>("UndoLastChange1")->trigger(); },
         "No current profile"},
    };
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    for (const Change& c : changes) {
      c.change();
      QVERIFY2(Name(page.GroupBox()) == c.read, c.how);
      QCOMPARE(page.Caption().isEmpty(), c.read == "No current profile");
    }
  }

  // What the user did that changes nothing on the screen is told: the page Ctrl+Tab reached, a
  // character the name field refused (once per key, also from an input method), a profile
  // added to the list from Compare and one imported.
  void quietChangesAnnounced() {
    Show();
    Heard heard;
    CompanionPage& page = Page(0);
    page.ComboBox()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                    Qt::ControlModifier | Qt::ShiftModifier);
    page.Edit()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(page.Edit(), "a?b|");
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("c*"));
    QCoreApplication::sendEvent(page.Edit(), &typed);
    QCOMPARE(page.Edit()->text(), "abc");
    QCOMPARE(heard.shown,
             QStringList({"Trennic page", "Kaleth page", "A profile name cannot hold ?",
                          "A profile name cannot hold |", "A profile name cannot hold *"}));

    WriteFile(live_ / "Kaleth.ini", "home");
    WriteFile(live_ / "Profiles" / "Kaleth" / "Extra" / "Kaleth.ini", "x");
    form_->ChangeListOnPage(0, "Extra", true);
    form_->ChangeListOnPage(0, "Extra", false);
    QCOMPARE(heard.shown.mid(5),
             QStringList({"Added 'Extra' to the list", "Removed 'Extra' from the list"}));
    const fs::path unpacked = prefix_->root() / "unpacked";
    WriteFile(unpacked / "Kaleth.ini", "from the archive");
    form_->ImportOnPage(0, "Spring", Utf8(unpacked));
    QCOMPARE(page.Items(), QStringList{"Spring"});
    QCOMPARE(form_->LastAnnouncement(), "Imported 'Spring' for Kaleth");
  }

  // A list that gets the focus has a current row, a tick of Import is read in words, and Enter
  // on a row does the row's action, never closing its window.
  void rowsByKeyboard() {
    Show();
    Use();
    ArchiveContents contents{"Tarnwick Dornvale", "6.14.0.0", "2027-01-03", {}};
    contents.profiles.push_back({&Companions()[0], "Spring", {{"Kaleth.ini", 1, ""}}});
    contents.profiles.push_back({&Companions()[0], "Autumn", {{"Kaleth.ini", 1, ""}}});
    TImportForm import(form_.get(), "Two.dornvale", contents,
                       [](const Companion&, const std::string&) { return false; });
    TEarlierConfigurationsForm earlier(*form_, 0);
    TCompareForm compare(*form_, 0);
    QTreeWidget* ticks = import.ProfileList;
    QCOMPARE(ticks->currentItem(), nullptr);
    auto spoken = [ticks](int profile) {
      return A(ticks)->tableInterface()->cellAt(1 + profile, 0)->text(QAccessible::Name);
    };
    QCOMPARE(spoken(1), "Autumn, ticked");

    struct Case {
      QDialog* window;
      QTreeWidget* list;
      std::function<bool()> done;
    };
    const std::size_t asked = dialogs_->warnings.size();
    dialogs_->answers = {false};
    const Case cases[] = {
        {&import, ticks,
         [&] {
           return ticks->currentItem()->checkState(0) == Qt::Unchecked &&
                  spoken(0) == "Spring, not ticked";
         }},
        {&earlier, earlier.SnapshotList, [&] { return dialogs_->warnings.size() == asked + 1; }},
        {&compare, compare.ProfileList,
         [&] { return QApplication::focusWidget() == compare.FileList; }},
    };
    for (const Case& c : cases) {
      c.window->show();
      QTRY_VERIFY(!compare.Comparing());
      // The offscreen platform may hand activation back to the window shown before.
      c.window->activateWindow();
      QTRY_COMPARE(QApplication::activeWindow(), c.window);
      c.list->setFocus(Qt::TabFocusReason);
      QVERIFY2(c.list->currentItem() != nullptr, qPrintable(c.window->objectName()));
      QVERIFY(c.list->currentItem()->flags() & Qt::ItemIsSelectable);
      QTest::keyClick(c.list, Qt::Key_Return);
      QVERIFY2(c.done(), qPrintable(c.window->objectName()));
      QVERIFY2(c.window->isVisible(), qPrintable(c.window->objectName()));
      c.window->hide();
    }
    QCOMPARE(ticks->currentItem()->text(0), "Spring");
    QCOMPARE(LastAnnouncement(&import), "Spring, not ticked");
  }

  // Sizes read as words, and the side of a file that is not there not as a dash.
  void comparedFilesReadAsWords() {
    const fs::path work = live_ / "Profiles" / "Kaleth" / "Work";
    WriteFile(live_ / "Kaleth.ini", "1");
    WriteFile(work / "Kaleth.ini", "22");
    WriteFile(work / "KalethMRU.cfg", "x");
    Show();
    Page(0).SetItems({"Work"});
    TCompareForm compare(*form_, 0);
    compare.show();
    QTRY_VERIFY(!compare.Comparing());
    QTreeWidget* files = compare.FileList;
    QCOMPARE(files->topLevelItem(0)->text(0), "Kaleth.ini");
    QVERIFY(files->topLevelItem(0)->text(2).startsWith("2 bytes, "));
    QVERIFY(files->topLevelItem(0)->text(3).startsWith("1 byte, "));
    QCOMPARE(files->topLevelItem(1)->text(0), "KalethMRU.cfg");
    QCOMPARE(files->topLevelItem(1)->text(3), "-");
    QAccessibleTableInterface* table = A(files)->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->cellAt(1, 3)->text(QAccessible::Name), "not there");
    QVERIFY(table->cellAt(0, 3)->text(QAccessible::Name).startsWith("1 byte, "));
  }

  // The restart question is read without the line breaks it is laid out with, its icon by what
  // it means; the visible text stays as it is.
  void boxesReadWithoutControlCharacters() {
    MessageBoxDialogs boxes;
    QString shown, spoken, icon;
    QStringList faults;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return;
      shown = box->text();
      spoken = Name(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
      icon = Name(box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")));
      faults = Faults(box);
      QTest::keyClick(box, Qt::Key_Escape);
    });
    QVERIFY(!boxes.AskConfirm("\n\rDornvale restart required, close Dornvale now?"));
    QCOMPARE(shown, "\n\rDornvale restart required, close Dornvale now?");
    QCOMPARE(spoken, "Dornvale restart required, close Dornvale now?");
    QCOMPARE(icon, "Question");
    QCOMPARE(faults, QStringList());
  }

  // The boxes and the About window are owned by the window they are opened from, so that they
  // stay above it and get no task-bar button of their own; the style list shows every look.
  void ownedWindows() {
    Show();
    MessageBoxDialogs boxes;
    QWindow* boxOwner = nullptr;
    QWindow* aboutOwner = nullptr;
    WhenModal([&](QWidget* box) {
      boxOwner = box->windowHandle()->transientParent();
      QTest::keyClick(box, Qt::Key_Return);
    });
    boxes.Notice("Close Kaleth First");
    WhenModal([&](QWidget* about) {
      aboutOwner = about->windowHandle()->transientParent();
      about->close();
    });
    form_->findChild<QAction*>("About1")->trigger();
    QCOMPARE(boxOwner, form_->windowHandle());
    QCOMPARE(aboutOwner, form_->windowHandle());
    QCOMPARE(options_->StyleComboBox->maxVisibleItems(), options_->StyleComboBox->count());
  }

  // The About window's links: reached by Tab, opened by Enter and by their accessible action as
  // by a double-click, while a single click still opens nothing.
  void aboutLinksByKeyboard() {
    TDornvaleAboutBox* about = GetAboutBox(shell_);
    about->show();
    QVERIFY(QTest::qWaitForWindowActive(about));
    QCOMPARE(TabCycle(about, about->OKButton),
             QStringList({"OKButton", "ProductNameVersion", "WebsiteLink", "EmailLink"}));

    QTest::mouseClick(about->WebsiteLink, Qt::LeftButton);
    QCOMPARE(shell_.requests.size(), 0u);
    about->WebsiteLink->setFocus(Qt::TabFocusReason);
    QTest::keyClick(about->WebsiteLink, Qt::Key_Return);
    QCOMPARE(shell_.requests.size(), 1u);
    QCOMPARE(shell_.requests.back().target, SoftwarePageRequest().target);
    QVERIFY(about->isVisible());  // Enter on a link is not the default button's

    QTest::mouseDClick(about->EmailLink, Qt::LeftButton);
    QCOMPARE(shell_.requests.size(), 2u);
    QCOMPARE(shell_.requests.back().target, SupportMailRequest().target);

    QAccessibleActionInterface* action = A(about->ProductNameVersion)->actionInterface();
    QVERIFY(action);
    QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(shell_.requests.size(), 3u);
    QVERIFY(QString::fromStdString(shell_.requests.back().target).endsWith("Readme_Dornvale.txt"));
    QVERIFY(A(about->EmailLink)->state().focusable);
    about->hide();
  }

  // Ctrl+Tab and Ctrl+PageDown step to the next page from wherever the focus is, and back with
  // Shift or PageUp, round from the last page to the first.
  void pagesStepFromAnywhere() {
    Show();
    QTabWidget* pages = form_->PageControl();
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int page;
    };
    const Step steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 3},
        {Qt::Key_PageDown, Qt::ControlModifier, 4},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 4},
        {Qt::Key_PageUp, Qt::ControlModifier, 3},
    };
    for (QWidget* start :
         {static_cast<QWidget*>(Page(0).ComboBox()), static_cast<QWidget*>(Page(0).Edit())}) {
      pages->setCurrentIndex(0);
      start->setFocus(Qt::TabFocusReason);
      for (const Step& step : steps) {
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, step.key, step.modifiers);
        QCOMPARE(pages->currentIndex(), step.page);
      }
    }
  }

  // Ctrl+Z in the name field undoes the field's own typing first; with nothing of its own to
  // undo it reaches Undo Last Change.
  void undoFromTheNameField() {
    Show();
    Use();
    CompanionPage& page = Page(0);
    page.Edit()->setText(QString());  // a fresh field: nothing of its own to undo
    page.Edit()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(page.Edit(), "ab");
    for (int i = 0; i < 3 && page.Edit()->isUndoAvailable(); ++i) {
      QTest::keyClick(page.Edit(), Qt::Key_Z, Qt::ControlModifier);
    }
    QVERIFY(!page.Edit()->isUndoAvailable());
    QCOMPARE(page.Edit()->text(), "");
    QCOMPARE(page.Caption(), "Current Profile: Work");  // the field's typing went first
    QTest::keyClick(page.Edit(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(page.Caption(), "");  // the Load undone: no profile was current before it
    QCOMPARE(ReadFile(live_ / "Kaleth.ini"), "home");
  }

  // Alt keys reach the page's buttons and the menus' items; the visible captions stay, and no
  // two in one window or one menu share a key.
  void altKeys() {
    Show();
    CompanionPage& page = Page(0);
    page.SetItems({"Work"});
    WriteFile(live_ / "Profiles" / "Kaleth" / "Work" / "Kaleth.ini", "work");
    WriteFile(live_ / "Kaleth.ini", "home");
    page.ComboBox()->setCurrentIndex(0);
    page.ComboBoxChange();
    form_->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), form_.get());
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::AltModifier);
    QTRY_COMPARE(page.Caption(), "Current Profile: Work");
    QTest::keyClick(form_.get(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), page.Edit());
    QTest::keyClick(form_.get(), Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), page.ComboBox());

    auto key = [](const QString& text) {
      const qsizetype at = text.indexOf(u'&');
      return at >= 0 && at + 1 < text.size() ? text[at + 1].toUpper() : QChar();
    };
    QStringList window;
    for (QAction* top : form_->menuBar()->actions()) {
      window << key(top->text());
      QStringList menu;
      for (QAction* a : top->menu()->actions()) {
        // Undo and Redo name the step they take, which gives them no fixed key.
        if (!a->isSeparator() && a->objectName() != "UndoLastChange1" &&
            a->objectName() != "Redo1") {
          QVERIFY2(!key(a->text()).isNull(), qPrintable(a->objectName()));
          menu << key(a->text());
        }
      }
      QCOMPARE(menu.removeDuplicates(), 0);
    }
    for (QAbstractButton* b : page.findChildren<QAbstractButton*>()) window << key(b->text());
    for (QLabel* l : page.findChildren<QLabel*>()) window << key(l->text());
    QCOMPARE(window.size(), 3 + 4 + 2);
    QCOMPARE(window.removeDuplicates(), 0);
    QVERIFY(!window.contains(QString()));
  }

  // The captions show as designed until Alt is pressed; then the access keys are underlined,
  // until the program is left. In every look.
  void accessKeysUnderlinedOnceAltIsPressed() {
    Show();
    QPushButton* load = Page(0).Button(PageButton::Load);
    for (const char* look : {"Windows", "Windows10 Dark", "Windows11 Polar Light"}) {
      QVERIFY(Styles().TrySetStyle(QString::fromLatin1(look), true, *dialogs_));
      QEvent leave(QEvent::ApplicationDeactivate);
      QCoreApplication::sendEvent(qApp, &leave);
      const QImage before = load->grab().toImage();
      load->setText("Load Profile");
      const QImage designed = load->grab().toImage();
      load->setText("&Load Profile");
      QVERIFY2(before == designed, look);
      QTest::keyPress(form_.get(), Qt::Key_Alt);
      QTest::keyRelease(form_.get(), Qt::Key_Alt);
      QVERIFY2(load->grab().toImage() != designed, look);
    }
    QVERIFY(Styles().TrySetStyle(StyleManager::NativeName()));
  }

  // In every look the focused control has a mark of at least 3:1 against the unfocused state,
  // and a ring round a control also against the face beside it: measured from the window's
  // picture, in device pixels. With TDV_SCREENSHOT_DIR set the pictures are kept there.
  void focusVisibleInEveryLook_data() {
    QTest::addColumn<QString>("look");
    for (const StyleRow& row : kStyleTable) QTest::newRow(row.name.data()) << Q(row.name);
  }
  void focusVisibleInEveryLook() {
    QFETCH(QString, look);
    QVERIFY(Styles().TrySetStyle(look, true, *dialogs_));
    const auto back = qScopeGuard([] { Styles().TrySetStyle(StyleManager::NativeName()); });
    Show();
    CompanionPage& page = Page(0);
    page.Edit()->setText("Work");  // Save on, so that it takes the focus
    QTabBar* tabs = form_->PageControl()->tabBar();
    struct Target {
      QWidget* widget;
      QWidget* elsewhere;
    };
    const Target targets[] = {
        {page.ComboBox(), tabs},
        {page.Edit(), tabs},
        {page.Button(PageButton::Save), tabs},
        {tabs, page.Edit()},
    };
    auto picture = [this](QWidget* focus) {
      focus->setFocus(Qt::TabFocusReason);
      QCoreApplication::processEvents();
      return form_->grab().toImage();
    };
    const QString folder = qEnvironmentVariable("TDV_SCREENSHOT_DIR");
    for (const Target& t : targets) {
      const QImage off = picture(t.elsewhere);
      const QImage on = picture(t.widget);
      const bool tab = t.widget == tabs;
      if (!folder.isEmpty()) {
        on.save(QStringLiteral("%1/focus-%2-%3.png").arg(folder, look, t.widget->objectName()));
      }
      // The ring lies round the control, just outside its edge; the tab's mark inside the tab,
      // clear of its edge.
      QRect box = tab ? tabs->tabRect(tabs->currentIndex()) : t.widget->rect();
      box.moveTopLeft(t.widget->mapTo(form_.get(), box.topLeft()));
      const int w = kFocusRingWidth;
      const QRect ring = tab ? box.adjusted(w, w, -w, -w) : box.adjusted(-w, -w, w, w);
      const double dpr = on.devicePixelRatio();
      auto at = [dpr](const QImage& image, QPoint p) {
        return image.pixelColor(QPointF(p * dpr).toPoint());
      };
      const QPoint mid = ring.center();
      struct Probe {
        QPoint pixel, beside;
      };
      std::vector<Probe> probes;
      for (int d = 0; d < w; ++d) {
        probes.push_back({{ring.left() + d, mid.y()}, {ring.left() - 1, mid.y()}});
        probes.push_back({{ring.right() - d, mid.y()}, {ring.right() + 1, mid.y()}});
        probes.push_back({{mid.x(), ring.top() + d}, {mid.x(), ring.top() - 1}});
        probes.push_back({{mid.x(), ring.bottom() - d}, {mid.x(), ring.bottom() + 1}});
      }
      for (const Probe& probe : probes) {
        const QColor focused = at(on, probe.pixel);
        const QString where = QStringLiteral("%1 %2 at %3,%4: %5")
                                  .arg(look, t.widget->objectName())
                                  .arg(probe.pixel.x())
                                  .arg(probe.pixel.y())
                                  .arg(focused.name());
        const QColor unfocused = at(off, probe.pixel);
        QVERIFY2(ContrastRatio(focused, unfocused) >= kFocusContrast,
                 qPrintable(where + " against unfocused " + unfocused.name()));
        if (!tab) {
          const QColor beside = at(on, probe.beside);
          QVERIFY2(ContrastRatio(focused, beside) >= kFocusContrast,
                   qPrintable(where + " against " + beside.name() + " beside it"));
        }
      }
    }
  }

  // Forward Tab reaches every control of the main window and the history windows, and comes back
  // to the first.
  void tabCycles() {
    Show();
    Use();
    CompanionPage& page = Page(0);
    page.ComboBoxChange();  // every button on
    QCOMPARE(
        TabCycle(form_.get(), form_->PageControl()->tabBar()),
        QStringList({"qt_tabwidget_tabbar", "KalethComboBox", "KalethEdit", "KalethLoadButton",
                     "KalethSaveButton", "KalethDeleteButton", "KalethCurrentConfigResetButton"}));
    TEarlierConfigurationsForm earlier(*form_, 0);
    earlier.show();
    QVERIFY(QTest::qWaitForWindowActive(&earlier));
    QCOMPARE(TabCycle(&earlier, earlier.SnapshotList),
             QStringList({"SnapshotList", "RestoreButton", "KeepBox", "DeleteButton",
                          "OpenFolderButton", "FileList", "RestoreFileButton", "OpenFileButton",
                          "VerifyButton", "CloseButton"}));
    earlier.close();
    TCompareForm compare(*form_, 0);
    compare.show();
    QVERIFY(QTest::qWaitForWindowActive(&compare));
    QTRY_VERIFY(!compare.Comparing());
    compare.ProfileList->setCurrentItem(compare.ProfileList->topLevelItem(0));
    QStringList cycle = TabCycle(&compare, compare.ProfileList);
    cycle.removeAll("RemoveButton");  // off unless a listed profile's folder is gone
    cycle.removeAll("AddButton");     // off unless the profile is found on disk alone
    QCOMPARE(cycle,
             QStringList({"ProfileList", "FileList", "ChangesView", "LoadButton", "CloseButton"}));
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::AccessibilityTest)
#include "accessibility_test.moc"
