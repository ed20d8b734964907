// The About window, the Help menu and every address they hand to the shell.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "About.h"
#include "Main.h"
#include "links.h"
#include "native.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {
namespace {

using test::RecordingShell;

std::string Describe(const ShellRequest& r) {
  return "{owner " + std::to_string(r.ownerWindow) + ", " + r.verb + ", \"" + r.target + "\", " +
         (r.parameters ? "\"" + *r.parameters + "\"" : std::string("none")) + ", show " +
         std::to_string(r.showCommand) + "}";
}

std::string Describe(const std::vector<ShellRequest>& requests) {
  std::string text;
  for (const ShellRequest& r : requests) text += Describe(r) + " ";
  return text.empty() ? "nothing" : text;
}

std::string Text(std::string_view a, std::string_view b = {}) {
  return std::string(a) + std::string(b);
}

std::uintptr_t Handle(QWidget* w) {
  return static_cast<std::uintptr_t>(w->winId());
}

// What sits beside the test program in the place of the help file.
enum class HelpFile { Absent, Present, DanglingLink };

// Puts the help file beside the running executable for as long as it lives.
class HelpFileBesideExecutable {
 public:
  explicit HelpFileBesideExecutable(HelpFile kind) {
    std::filesystem::remove(path_);
    if (kind == HelpFile::Present) test::WriteFile(path_, "ITSF");
    if (kind == HelpFile::DanglingLink) {
      // Windows lets only privileged users make symbolic links.
      std::error_code error;
      std::filesystem::create_symlink(path_.parent_path() / "no-such-help.chm", path_, error);
      made_ = !error;
    }
  }
  bool Made() const { return made_; }
  ~HelpFileBesideExecutable() { std::filesystem::remove(path_); }

 private:
  std::filesystem::path path_ =
      std::filesystem::path(ExecutableFolder().toStdString()) / std::string(kHelpFileName);
  bool made_ = true;
};

QLabel* Label(QWidget* box, const char* name) {
  return box->findChild<QLabel*>(QString::fromLatin1(name));
}

void Trigger(QWidget& form, const char* action) {
  form.findChild<QAction*>(QString::fromLatin1(action))->trigger();
}

// Runs once the next modal loop has started.
void WhenModal(std::function<void(QWidget*)> step) {
  QTimer::singleShot(0, [step] { step(QApplication::activeModalWidget()); });
}

}  // namespace

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test starts as a fresh run does, with no About window yet.
  void init() { QVERIFY(DornvaleAboutBox.isNull()); }
  void cleanup() { delete DornvaleAboutBox.data(); }

  void updateCheckCreatesTheAboutWindowUnseen() {
    test::TempPrefix prefix;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    TDornvaleForm form(
        WindowServices{test::PlatformWithoutProcesses(), dialogs, shell, test::Styles()});
    form.show();

    Trigger(form, "CheckforUpdates1");
    QVERIFY(!DornvaleAboutBox.isNull());
    QVERIFY(!DornvaleAboutBox->isVisible());
    QCOMPARE(shell.requests.size(), 1u);
    QCOMPARE(shell.requests[0].target, Text(MakerSiteAddress(), "update.html?v=6.14"));

    // The version is read from the window each time, not remembered from its first creation.
    DornvaleAboutBox->wholeversionnumber->setText(QStringLiteral("7.0"));
    Trigger(form, "CheckforUpdates1");
    QCOMPARE(shell.requests.back().target, Text(MakerSiteAddress(), "update.html?v=7.0"));
  }

  void everyActionHandsTheShellItsRequest() {
    test::TempPrefix prefix;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    TDornvaleForm form(
        WindowServices{test::PlatformWithoutProcesses(), dialogs, shell, test::Styles()});
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    TDornvaleAboutBox* about = GetAboutBox(shell);
    const std::string exeFolder = ExecutableFolder().toStdString();
    QVERIFY(exeFolder.ends_with(QDir::separator().toLatin1()));

    enum Owner { None, MainWindow, AboutWindow };
    struct Row {
      const char* action;
      HelpFile help;
      std::function<void()> act;
      Owner owner;
      std::string target;
      std::optional<std::string> parameters;
      int show;
    };
    auto dblClick = [about](const char* label) {
      return [about, label] { QTest::mouseDClick(Label(about, label), Qt::LeftButton); };
    };
    auto menu = [&form](const char* action) { return [&form, action] { Trigger(form, action); }; };
    auto f1 = [&form] { QTest::keyClick(&form, Qt::Key_F1); };
    const std::string online = Text(MakerSiteAddress(), "Onlinehelp/index.html");
    const std::string helpFile = exeFolder + "Kaleth.chm";
    const Row rows[] = {
        {"change log", HelpFile::Absent, dblClick("ProductNameVersion"), AboutWindow,
         exeFolder + "Readme_Dornvale.txt", std::nullopt, 3},
        {"software page", HelpFile::Absent, dblClick("WebsiteLink"), None,
         Text(MakerSiteAddress(), "software.html"), std::nullopt, 1},
        {"support mail", HelpFile::Absent, dblClick("EmailLink"), None,
         Text("mailto:", SupportMailAddress()), std::nullopt, 1},
        {"update check", HelpFile::Absent, menu("CheckforUpdates1"), None,
         Text(MakerSiteAddress(), "update.html?v=6.14"), std::nullopt, 1},
        {"Facebook", HelpFile::Absent, menu("FollowusonFacebook1"), MainWindow,
         Text(FacebookPageAddress()), "", 5},
        {"Twitter", HelpFile::Absent, menu("FollowusonTwitter1"), MainWindow,
         Text(TwitterPageAddress()), "", 5},
        {"help item, file present", HelpFile::Present, menu("KalethHelp1"), MainWindow, helpFile,
         "", 5},
        {"F1, file present", HelpFile::Present, f1, MainWindow, helpFile, "", 5},
        {"help item, file absent", HelpFile::Absent, menu("KalethHelp1"), MainWindow, online, "",
         5},
        {"F1, file absent", HelpFile::Absent, f1, MainWindow, online, "", 5},
        {"help item, link to nothing", HelpFile::DanglingLink, menu("KalethHelp1"), MainWindow,
         online, "", 5},
    };
    for (const Row& row : rows) {
      HelpFileBesideExecutable help(row.help);
      if (!help.Made()) {
        qInfo("%s: no symbolic link can be made here; not checked", row.action);
        continue;
      }
      about->show();
      shell.requests.clear();
      row.act();
      ShellRequest expected;
      expected.ownerWindow = row.owner == MainWindow    ? Handle(&form)
                             : row.owner == AboutWindow ? Handle(about)
                                                        : 0;
      expected.target = row.target;
      expected.parameters = row.parameters;
      expected.showCommand = row.show;
      const std::vector<ShellRequest> wanted{expected};
      QVERIFY2(shell.requests == wanted, (std::string(row.action) + ": wanted " + Describe(wanted) +
                                          "got " + Describe(shell.requests))
                                             .c_str());
      about->hide();
    }

    // A single click on a link opens nothing.
    about->show();
    shell.requests.clear();
    for (const char* link : {"ProductNameVersion", "WebsiteLink", "EmailLink"}) {
      QTest::mouseClick(Label(about, link), Qt::LeftButton);
    }
    QVERIFY2(shell.requests.empty(), Describe(shell.requests).c_str());
  }

  // The change log beside the program comes first; an installation on Linux keeps it in the
  // package's data folder, and, where the administrator let dpkg install them, with the
  // documents.
  void changeLogIsOpenedFromTheFirstFolderThatHoldsIt() {
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    TDornvaleAboutBox* about = GetAboutBox(shell);
    const QStringList folders = ChangeLogFolders();
    const std::string exeFolder = ExecutableFolder().toStdString();
    QCOMPARE(folders.front().toStdString(), exeFolder);
    const std::string name(kChangeLogFileName);
    // Which of beside, data and documents hold it, and the one opened (0 where none does).
    struct Row {
      const char* what;
      std::vector<bool> holds;
      std::size_t opened;
    };
    const Row rows[] = {
        {"in no place", {false, false, false}, 0},
        {"beside the program only", {true, false, false}, 0},
        {"in the data folder only", {false, true, false}, 1},
        {"with the documents only", {false, false, true}, 2},
        {"in the data folder and with the documents", {false, true, true}, 1},
        {"in every place", {true, true, true}, 0},
    };
    for (const Row& row : rows) {
      const auto held = static_cast<std::size_t>(
          std::find(row.holds.rbegin(), row.holds.rend(), true).base() - row.holds.begin());
      if (held > static_cast<std::size_t>(folders.size())) {
        qInfo("%s: this system keeps the change log only beside the program; not checked",
              row.what);
        continue;
      }
      std::vector<std::filesystem::path> written;
      for (std::size_t i = 0; i < held; ++i) {
        if (!row.holds[i]) continue;
        written.push_back(std::filesystem::path(folders[static_cast<qsizetype>(i)].toStdString()) /
                          name);
        std::filesystem::create_directories(written.back().parent_path());
        test::WriteFile(written.back(), "changes");
      }
      about->show();
      shell.requests.clear();
      QTest::mouseDClick(Label(about, "ProductNameVersion"), Qt::LeftButton);
      std::error_code ignored;
      for (const auto& file : written) std::filesystem::remove(file, ignored);
      about->hide();
      const std::string wanted = folders[static_cast<qsizetype>(row.opened)].toStdString() + name;
      QVERIFY2(shell.requests.size() == 1 && shell.requests[0].target == wanted,
               (std::string(row.what) + ": wanted " + wanted + ", got " + Describe(shell.requests))
                   .c_str());
    }
    // The folders made for the change log go too, where nothing else is in them.
    std::error_code ignored;
    for (const QString& made : folders.mid(1)) {
      for (std::filesystem::path folder = std::filesystem::path(made.toStdString()).parent_path();
           folder.string().size() > exeFolder.size(); folder = folder.parent_path()) {
        if (!std::filesystem::remove(folder, ignored)) break;
      }
    }
  }

  void aboutShowsTheSameWindowModallyEachTime() {
    test::TempPrefix prefix;
    test::ScriptedDialogs dialogs;
    RecordingShell shell;
    TDornvaleForm form(
        WindowServices{test::PlatformWithoutProcesses(), dialogs, shell, test::Styles()});
    form.show();

    std::vector<QWidget*> shown;
    bool stayedOnEsc = false;
    // First time: Esc leaves it open, Enter closes it through the default button.
    WhenModal([&](QWidget* box) {
      shown.push_back(box);
      QTest::keyClick(box, Qt::Key_Escape);
      stayedOnEsc = box->isVisible();
      QTest::keyClick(box, Qt::Key_Return);
    });
    Trigger(form, "About1");
    // Second time: the OK button closes it.
    WhenModal([&](QWidget* box) {
      shown.push_back(box);
      QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    });
    Trigger(form, "About1");

    QCOMPARE(shown.size(), 2u);
    QVERIFY(shown[0] != nullptr);
    QCOMPARE(shown[0], shown[1]);
    QCOMPARE(shown[0], static_cast<QWidget*>(DornvaleAboutBox.data()));
    QVERIFY(stayedOnEsc);
    QVERIFY(!DornvaleAboutBox->isVisible());
    QVERIFY(shell.requests.empty());
  }

  void hoverUnderlinesAndKeepsTheOtherStyles() {
    RecordingShell shell;
    TDornvaleAboutBox* about = GetAboutBox(shell);
    for (const char* name : {"ProductNameVersion", "WebsiteLink", "EmailLink"}) {
      QLabel* label = Label(about, name);
      QFont styled = label->font();
      styled.setBold(true);
      styled.setItalic(true);
      label->setFont(styled);

      QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
      QCoreApplication::sendEvent(label, &enter);
      QVERIFY2(label->font().underline(), name);
      QVERIFY2(label->font().bold() && label->font().italic(), name);

      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(label, &leave);
      QVERIFY2(!label->font().underline(), name);
      QVERIFY2(label->font().bold() && label->font().italic(), name);
    }
    // The plain labels do not react.
    QLabel* plain = Label(about, "Label1");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(plain, &enter);
    QVERIFY(!plain->font().underline());
  }

  void windowHoldsItsControlsWithoutOverlapOrClipping() {
    RecordingShell shell;
    TDornvaleAboutBox* about = GetAboutBox(shell);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));

    QCOMPARE(about->windowTitle(), QStringLiteral("About"));
    QCOMPARE(about->size(), QSize(478, 471));
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QVERIFY(!(about->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                      Qt::WindowContextHelpButtonHint)));
    QVERIFY(about->OKButton->isDefault());

    struct Place {
      QWidget* widget;
      QRect rect;
    };
    const Place fixed[] = {
        {about->OKButton, {192, 440, 65, 23}},
        {about->Panel1, {6, 0, 465, 433}},
        {about->Image1, {11, 8, 443, 253}},
        {about->Panel2, {11, 274, 443, 83}},
    };
    for (const Place& p : fixed) QCOMPARE(p.widget->geometry(), p.rect);

    const QPixmap picture = about->Image1->pixmap();
    QCOMPARE(picture.size(), QSize(443, 253));

    QVERIFY(!about->wholeversionnumber->isVisibleTo(about));
    QCOMPARE(about->wholeversionnumber->text(), QStringLiteral("6.14"));
    QCOMPARE(about->ProductNameVersion->text(),
             QStringLiteral("Tarnwick Dornvale 6.14 : Build: Final"));
    QCOMPARE(about->ProductNameVersion->toolTip(), QStringLiteral("Change Log"));
    QCOMPARE(about->Label1->text(), QStringLiteral("Check for new versions:"));
    QCOMPARE(about->Comments1->text(), QStringLiteral("Support:"));
    QCOMPARE(about->WebsiteLink->text().toStdString(), Text(MakerSiteAddress(), "software.html"));
    QCOMPARE(about->EmailLink->text().toStdString(), Text(SupportMailAddress()));

    // Each visible label starts where it was laid out, shows all of its text, stays inside the
    // panel's edge and shares no pixel of text with another label.
    struct Start {
      QLabel* label;
      QPoint at;
    };
    const Start labels[] = {
        {about->ProductNameVersion, {6, 6}},
        {about->NoticeLabel, {284, 6}},
        {about->Label1, {6, 43}},
        {about->Comments1, {284, 43}},
        {about->WebsiteLink, {6, 57}},
        {about->EmailLink, {284, 57}},
    };
    const QRect inside = about->Panel2->rect().adjusted(1, 1, -1, -1);
    std::vector<QRect> texts;
    for (const Start& s : labels) {
      const QByteArray nameBytes = s.label->objectName().toLatin1();
      const char* name = nameBytes.constData();
      QCOMPARE(s.label->pos(), s.at);
      QVERIFY2(!s.label->text().isEmpty(), name);
      const QSize needed = s.label->fontMetrics().size(Qt::TextSingleLine, s.label->text());
      QVERIFY2(s.label->width() >= needed.width() && s.label->height() >= needed.height(), name);
      const QRect text(s.label->pos(), needed);
      QVERIFY2(inside.contains(text), name);
      for (const QRect& other : texts) QVERIFY2(!other.intersects(text), name);
      texts.push_back(text);
    }
    about->hide();
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::AboutTest)
#include "about_test.moc"
