// The style manager and the eleven looks: every style found under its entry text, what an
// unknown name does, readable contrast in every look, and the windows drawn in each of them.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

#include "About.h"
#include "Main.h"
#include "Options.h"
#include "native.h"
#include "palette_contrast.h"
#include "style_manager.h"
#include "style_table.h"
#include "test_styles.h"
#include "test_support.h"

namespace tdv {
namespace {

using namespace tdv::test;

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Describe(const ContrastPair& p) {
  auto key = [](auto value) {
    return QString::fromLatin1(QMetaEnum::fromType<decltype(value)>().valueToKey(value));
  };
  return key(p.group) + ' ' + key(p.text) + '/' + key(p.background);
}

void Keep(const QString& folder, const QString& name, const QImage& picture) {
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  picture.save(folder + '/' + name + ".png");
}

// The colour of a device pixel, given in the window's own measure.
QColor At(const QImage& image, QPointF p) {
  const double dpr = image.devicePixelRatio();
  return image.pixelColor(QPoint(static_cast<int>(p.x() * dpr), static_cast<int>(p.y() * dpr)));
}

// How an edge of `box` (in the picture's own measure) stands out from what lies outside it, at
// the middle of each side: `least` asks it of every device pixel `depth` pixels deep (a ring
// must be whole), otherwise of the strongest one of them (a border may be drawn soft inside).
// Gives the poorest side with its pixels, and the ratio.
std::pair<QString, double> Edge(const QImage& image, const QRect& box, int depth, bool least) {
  const double dpr = image.devicePixelRatio();
  const int deep = static_cast<int>(depth * dpr);
  const QPoint centre = box.center();
  // Each side: its outermost device pixel, the way inwards, and the way out.
  struct Side {
    const char* name;
    QPointF edge;
    QPointF in;
  };
  const double d = 1 / dpr;
  const Side sides[] = {
      {"left", QPointF(box.left(), centre.y()), {d, 0}},
      {"right", QPointF(box.right() + 1 - d, centre.y()), {-d, 0}},
      {"top", QPointF(centre.x(), box.top()), {0, d}},
      {"bottom", QPointF(centre.x(), box.bottom() + 1 - d), {0, -d}},
  };
  std::pair<QString, double> poorest{QString(), 21};
  for (const Side& side : sides) {
    const QColor outside = At(image, side.edge - side.in);
    double ratio = least ? 21 : 1;
    QColor which;
    for (int k = 0; k < deep; ++k) {
      const QColor c = At(image, side.edge + side.in * k);
      const double r = ContrastRatio(c, outside);
      if (least ? r < ratio : r > ratio) {
        ratio = r;
        which = c;
      }
    }
    if (ratio < poorest.second) {
      poorest = {QStringLiteral("%1 %2 against %3").arg(side.name, which.name(), outside.name()),
                 ratio};
    }
  }
  return poorest;
}

// The tree's first entry's tick box, in the tree's window.
class TickList : public QTreeWidget {
 public:
  QRect TickBox() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex first = model()->index(0, 0);
    option.rect = visualRect(first);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.checkState = Qt::Unchecked;
    option.text = first.data().toString();
    QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    box.moveTopLeft(viewport()->mapTo(window(), box.topLeft()));
    return box;
  }
};

void AddStyleRows() {
  QTest::addColumn<int>("row");
  for (std::size_t k = 0; k < kStyleTable.size(); ++k) {
    QTest::newRow(kStyleTable[k].name.data()) << static_cast<int>(k);
  }
}

}  // namespace

class StylesTest : public QObject {
  Q_OBJECT

  const QPalette native_ = QApplication::palette();
  const QString nativeStyle_ = StyleManager::StyleKind();

 private slots:
  void cleanup() {
    QVERIFY(test::Styles().TrySetStyle(StyleManager::NativeName()));
    QCOMPARE(qApp->styleSheet(), QString());
  }

  // Each row's entry text finds the definition embedded under the row's resource name, which
  // names itself so; applying it changes the whole application's look.
  void everyRowRegisteredUnderItsEntryText_data() { AddStyleRows(); }
  void everyRowRegisteredUnderItsEntryText() {
    QFETCH(int, row);
    const StyleRow& style = kStyleTable[static_cast<std::size_t>(row)];
    const StyleDefinition* def = test::Styles().Find(Q(style.name));
    QVERIFY(def);
    QCOMPARE(def->name, Q(style.name));
    QCOMPARE(def->resource, Q(style.resource));

    ScriptedDialogs dialogs;
    QVERIFY(test::Styles().TrySetStyle(Q(style.name), true, dialogs));
    QCOMPARE(test::Styles().ActiveStyleName(), Q(style.name));
    QCOMPARE(dialogs.errors.size(), 0u);
    if (style.resource.empty()) {
      QCOMPARE(StyleManager::StyleKind(), nativeStyle_);
      QVERIFY(qApp->styleSheet().isEmpty());
      return;
    }
    QVERIFY(QApplication::palette() != native_);
    QVERIFY(!qApp->styleSheet().isEmpty());
  }

  // Eleven looks and no more, none a copy of another.
  void elevenDistinctLooks() {
    QCOMPARE(test::Styles().Names().size(), kStyleCount);
    std::vector<QPalette> seen;
    for (const StyleRow& style : kStyleTable) {
      QVERIFY(test::Styles().TrySetStyle(Q(style.name)));
      for (const QPalette& other : seen)
        QVERIFY2(other != QApplication::palette(), style.name.data());
      seen.push_back(QApplication::palette());
    }
  }

  void namesIgnoreLetterCase_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found");
    QTest::newRow("lower") << "windows10 dark"
                           << "Windows10 Dark";
    QTest::newRow("upper") << "WINDOWS11 POLAR LIGHT"
                           << "Windows11 Polar Light";
    QTest::newRow("system's own") << "wINDOWS"
                                  << "Windows";
  }
  void namesIgnoreLetterCase() {
    QFETCH(QString, asked);
    QFETCH(QString, found);
    QVERIFY(test::Styles().TrySetStyle(asked));
    QCOMPARE(test::Styles().ActiveStyleName(), found);
  }

  // A name no style has: the error box when asked for, and the look in force stays as it was.
  void unknownNameKeepsTheLook_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("showError");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("told") << "Windows12 Neon" << true
                          << QStringList{"Style 'Windows12 Neon' not found"};
    QTest::newRow("silent") << "Windows12 Neon" << false << QStringList{};
    QTest::newRow("blank in front")
        << " Windows10" << true << QStringList{"Style ' Windows10' not found"};
    QTest::newRow("empty") << "" << true << QStringList{"Style '' not found"};
    QTest::newRow("resource name")
        << "WINDOWSDARK" << true << QStringList{"Style 'WINDOWSDARK' not found"};
  }
  void unknownNameKeepsTheLook() {
    QFETCH(QString, name);
    QFETCH(bool, showError);
    QFETCH(QStringList, errors);
    QVERIFY(test::Styles().TrySetStyle("Windows10 Green"));
    const QPalette palette = QApplication::palette();
    const QString sheet = qApp->styleSheet();

    ScriptedDialogs dialogs;
    QVERIFY(!test::Styles().TrySetStyle(name, showError, dialogs));
    QStringList shown;
    for (const std::string& e : dialogs.errors) shown << Q(e);
    QCOMPARE(shown, errors);
    QCOMPARE(test::Styles().ActiveStyleName(), QStringLiteral("Windows10 Green"));
    QVERIFY(QApplication::palette() == palette);
    QCOMPARE(qApp->styleSheet(), sheet);
  }

  // Text against its background, in every look: labels, buttons, fields, hover, selection and
  // hints in active and inactive windows, and the greyed text of disabled controls.
  void readableInEveryStyle_data() { AddStyleRows(); }
  void readableInEveryStyle() {
    QFETCH(int, row);
    QVERIFY(test::Styles().TrySetStyle(Q(kStyleTable[static_cast<std::size_t>(row)].name)));
    const QPalette p = QApplication::palette();
    QStringList poor;
    for (const ContrastPair& pair : ReadablePairs()) {
      const double ratio =
          ContrastRatio(p.color(pair.group, pair.text), p.color(pair.group, pair.background));
      if (ratio < 4.5) poor << QStringLiteral("%1 %2").arg(Describe(pair)).arg(ratio, 0, 'f', 2);
    }
    QVERIFY2(poor.isEmpty(), qPrintable(poor.join(", ")));
    // Greyed text must still look greyed.
    QVERIFY(p.color(QPalette::Disabled, QPalette::ButtonText) !=
            p.color(QPalette::Active, QPalette::ButtonText));
  }

  void contrastRatio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor("#308cc6") << QColor("#308cc6") << 1.0;
    QTest::newRow("order does not count") << QColor(Qt::white) << QColor("#777777") << 4.48;
    QTest::newRow("mid grey") << QColor("#767676") << QColor(Qt::white) << 4.54;
  }
  void contrastRatio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01,
             qPrintable(QString::number(ContrastRatio(a, b))));
  }

  // The system's own colours are kept where they read well; only the ones that fall short move.
  void systemLookKeepsItsReadableColours() {
    QPalette pale = native_;
    pale.setColor(QPalette::Disabled, QPalette::ButtonText, QColor("#bebebe"));
    pale.setColor(QPalette::Active, QPalette::Highlight, QColor("#308cc6"));
    pale.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    const QPalette fixed = MadeReadable(pale);
    QCOMPARE(fixed.color(QPalette::Active, QPalette::Window),
             pale.color(QPalette::Active, QPalette::Window));
    QCOMPARE(fixed.color(QPalette::Active, QPalette::WindowText),
             pale.color(QPalette::Active, QPalette::WindowText));
    QCOMPARE(fixed.color(QPalette::Active, QPalette::HighlightedText), QColor(Qt::white));
    QVERIFY(ContrastRatio(Qt::white, fixed.color(QPalette::Active, QPalette::Highlight)) >= 4.5);
    const QColor greyed = fixed.color(QPalette::Disabled, QPalette::ButtonText);
    QVERIFY(ContrastRatio(greyed, fixed.color(QPalette::Disabled, QPalette::Button)) >= 4.5);
    // Moved only as far as needed: still lighter than the enabled text.
    QVERIFY(greyed.lightness() > fixed.color(QPalette::Active, QPalette::ButtonText).lightness());
  }

  // Definition files that are not right are refused with a reason, not half read.
  void brokenDefinitionsRefused_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray head = "DORNVALE STYLE 1\nName=T\n[Palette]\nWindow=#101010\nButton=#202020\n";
    QTest::newRow("no signature") << QByteArray("Name=T\n[Palette]\nWindow=#101010\n")
                                  << "not a style definition";
    QTest::newRow("no name") << QByteArray(
                                    "DORNVALE STYLE 1\n[Palette]\nWindow=#101010\nButton=#202020\n")
                             << "no name";
    QTest::newRow("unknown role") << head + "Glow=#ffffff\n"
                                  << "line 6: unknown colour role Glow";
    QTest::newRow("unknown group") << head + "Hover.Text=#ffffff\n"
                                   << "line 6: unknown colour role Hover.Text";
    QTest::newRow("not a colour") << head + "Text=#12345\n"
                                  << "line 6: not a colour: #12345";
    QTest::newRow("no button") << QByteArray(
                                      "DORNVALE STYLE 1\nName=T\n[Palette]\nWindow=#101010\n")
                               << "Window and Button must be given";
    QTest::newRow("unknown colour in sheet") << head + "[StyleSheet]\nQLabel { color: @Glow; }\n"
                                             << "style sheet: unknown colour @Glow";
  }
  void brokenDefinitionsRefused() {
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QString why;
    QVERIFY(!ParseStyleDefinition(text, &why));
    QCOMPARE(why, reason);
  }

  // A colour for one group wins over the colour for all, wherever it stands; the sheet's colour
  // names become the palette's colours.
  void definitionRead() {
    const std::optional<StyleDefinition> def = ParseStyleDefinition(
        "DORNVALE STYLE 1\n; a comment\nName = Test Look \n[Palette]\nDisabled.Text=#777777\n"
        "Window=#101010\nButton=#202020\nText=#eeeeee\n[StyleSheet]\n"
        "QLineEdit { color: @Text; }\nQLineEdit:disabled { color: @Disabled.Text; }\n");
    QVERIFY(def);
    QCOMPARE(def->name, QStringLiteral("Test Look"));
    QCOMPARE(def->palette.color(QPalette::Active, QPalette::Text), QColor("#eeeeee"));
    QCOMPARE(def->palette.color(QPalette::Inactive, QPalette::Text), QColor("#eeeeee"));
    QCOMPARE(def->palette.color(QPalette::Disabled, QPalette::Text), QColor("#777777"));
    QCOMPARE(def->palette.color(QPalette::Active, QPalette::Window), QColor("#101010"));
    QCOMPARE(def->styleSheet, QStringLiteral("QLineEdit { color: #eeeeee; }\n"
                                             "QLineEdit:disabled { color: #777777; }\n"));
    QVERIFY(test::Styles().Register(*def));
    QVERIFY(!test::Styles().Register(*def));
  }

  // How the colour names in a sheet end: letters, and one dot with more letters at most.
  void sheetColourNames_data() {
    QTest::addColumn<QByteArray>("sheet");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("plain") << QByteArray("a{color:@Text}") << "a{color:#eeeeee}";
    QTest::newRow("group") << QByteArray("@Disabled.Text;") << "#777777;";
    QTest::newRow("dot without letters") << QByteArray("@Text.;") << "#eeeeee.;";
    QTest::newRow("at signs without a name") << QByteArray("a @ b @@Text") << "a @ b @#eeeeee";
    QTest::newRow("names back to back") << QByteArray("@Text@Window") << "#eeeeee#101010";
  }
  void sheetColourNames() {
    QFETCH(QByteArray, sheet);
    QFETCH(QString, resolved);
    const std::optional<StyleDefinition> def = ParseStyleDefinition(
        "DORNVALE STYLE 1\nName=T\n[Palette]\nWindow=#101010\nButton=#202020\nText=#eeeeee\n"
        "Disabled.Text=#777777\n[StyleSheet]\n" +
        sheet);
    QVERIFY(def);
    QCOMPARE(def->styleSheet, resolved);
  }

  // Only the heads are read when the manager is made; a body found broken on first use leaves
  // the style out as if it had never been registered, and the look in force stays.
  void definitionsReadOnFirstUse() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray head = "DORNVALE STYLE 1\nName=";
    const std::pair<const char*, QByteArray> files[] = {
        {"A", head + "Alpha\n[Palette]\nWindow=#101010\nButton=#202020\n"},
        {"B", head + "Broken\n[Palette]\nGlow=#ffffff\n"},
        {"C", "Name=Gamma\n[Palette]\nWindow=#101010\nButton=#202020\n"},
        {"D", head + "ALPHA\n[Palette]\nWindow=#303030\nButton=#404040\n"},
    };
    for (const auto& [name, text] : files) {
      QFile out(folder.filePath(name));
      QVERIFY(out.open(QIODevice::WriteOnly));
      out.write(text);
    }
    QTest::ignoreMessage(QtWarningMsg, "Style definition C skipped: not a style definition");
    QTest::ignoreMessage(QtWarningMsg, "Style definition D: name taken");
    StyleManager styles(folder.path());

    const StyleDefinition* alpha = styles.Find("alpha");
    QVERIFY(alpha);
    QCOMPARE(alpha->resource, QStringLiteral("A"));
    QCOMPARE(alpha->palette.color(QPalette::Window), QColor("#101010"));

    const QPalette palette = QApplication::palette();
    ScriptedDialogs dialogs;
    QTest::ignoreMessage(QtWarningMsg,
                         "Style definition B skipped: line 4: unknown colour role Glow");
    QVERIFY(!styles.TrySetStyle("Broken", true, dialogs));
    QCOMPARE(dialogs.errors, std::vector<std::string>{"Style 'Broken' not found"});
    QVERIFY(QApplication::palette() == palette);
    QCOMPARE(styles.Names(), (QStringList{StyleManager::NativeName(), "Alpha"}));
    QVERIFY(styles.Register(*ParseStyleDefinition(head + "Broken\n[Palette]\nWindow=#101010\n"
                                                         "Button=#202020\n")));
  }

  // What marks out a control, not its text, at 3:1 at least against what lies beside it, in
  // every look: the edges of an unticked check box, of a tick box in a list and of a text field,
  // and the focus ring on all four sides, round a button in a row as tall as its buttons and in
  // a box. Measured in device pixels (the test runs at 200 % too); with TDV_STYLE_SHOTS set the
  // pictures are kept there.
  void controlEdgesStandOut_data() { AddStyleRows(); }
  void controlEdgesStandOut() {
    QFETCH(int, row);
    const QString look = Q(kStyleTable[static_cast<std::size_t>(row)].name);
    QVERIFY(test::Styles().TrySetStyle(look));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* box = new QCheckBox(QStringLiteral("Keep for good"), &window);
    auto* list = new TickList;
    list->setHeaderHidden(true);
    auto* entry = new QTreeWidgetItem(list, {QStringLiteral("Work")});
    entry->setCheckState(0, Qt::Unchecked);
    // Clear of the list's frame above and of a neighbour's box below.
    entry->setSizeHint(0, QSize(0, 30));
    // Buttons in a row with no margins of its own, as a window's button row is laid out.
    auto* buttons = new QWidget(&window);
    auto* rowLayout = new QHBoxLayout(buttons);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QStringLiteral("Import"), buttons);
    rowLayout->addWidget(button);
    rowLayout->addWidget(new QPushButton(QStringLiteral("Cancel"), buttons));
    for (QWidget* w : std::initializer_list<QWidget*>{field, box, list, buttons}) {
      layout->addWidget(w);
    }
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const QImage picture = window.grab().toImage();
    const QString shots = qEnvironmentVariable("TDV_STYLE_SHOTS");
    Keep(shots, look + "-edges", picture);

    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    QRect tick = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    tick.moveTopLeft(box->mapTo(&window, tick.topLeft()));
    const int w = kFocusRingWidth;
    QRect ring = button->geometry().adjusted(-w, -w, w, w);
    ring.moveTopLeft(buttons->mapTo(&window, ring.topLeft()));
    const std::tuple<const char*, QRect, int, bool> edges[] = {
        {"check box", tick, 1, false},
        {"tick box in a list", list->TickBox(), 1, false},
        {"text field", field->geometry(), 1, false},
        {"focus ring in a row", ring, w, true},
    };
    QStringList poor;
    for (const auto& [what, where, depth, least] : edges) {
      const auto [pixels, ratio] = Edge(picture, where, depth, least);
      if (ratio < kFocusContrast) {
        poor << QStringLiteral("%1: %2 %3")
                    .arg(QLatin1StringView(what), pixels)
                    .arg(ratio, 0, 'f', 2);
      }
    }

    QMessageBox question(QMessageBox::Question, "Confirm", "Close Dornvale now?",
                         QMessageBox::Ok | QMessageBox::Cancel);
    question.show();
    QVERIFY(QTest::qWaitForWindowActive(&question));
    QAbstractButton* ok = question.button(QMessageBox::Ok);
    ok->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    QRect boxRing = ok->rect().adjusted(-w, -w, w, w);
    boxRing.moveTopLeft(ok->mapTo(&question, boxRing.topLeft()));
    const QImage boxPicture = question.grab().toImage();
    Keep(shots, look + "-box-ring", boxPicture);
    const auto [pixels, ratio] = Edge(boxPicture, boxRing, w, true);
    if (ratio < kFocusContrast) {
      poor << QStringLiteral("focus ring in a box: %1 %2").arg(pixels).arg(ratio, 0, 'f', 2);
    }
    QVERIFY2(poor.isEmpty(), qPrintable(poor.join("; ")));
  }

  // Every look reaches every window: the faces show the look's window colour. With
  // TDV_STYLE_SHOTS set, the pictures are kept there.
  void windowsDrawnInEveryStyle() {
    TempPrefix prefix;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    const QString shots = qEnvironmentVariable("TDV_STYLE_SHOTS");
    for (std::size_t k = 0; k < kStyleTable.size(); ++k) {
      const QString tag = QStringLiteral("%1").arg(k, 2, 10, QChar('0'));
      TDornvaleForm form(
          WindowServices{test::PlatformWithoutProcesses(), dialogs, shell, test::Styles()});
      TOptionsForm options(form);
      QVERIFY(test::Styles().TrySetStyle(Q(kStyleTable[k].name), true, dialogs));
      const QColor face = QApplication::palette().color(QPalette::Window);
      form.Page(0).SetItems({"Work", "Home"});
      form.Page(0).SetCaption("Current Profile: Work");
      form.Page(0).Edit()->setText("Evening");
      form.Page(0).SetButtonEnabled(PageButton::Save, true);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QImage picture = form.grab().toImage();
      // Right of the last tab.
      QCOMPARE(picture.pixelColor(form.PageControl()->mapTo(&form, QPoint(364, 6))), face);
      Keep(shots, tag + "-main", picture);

      {
        const QSignalBlocker quiet(options.StyleComboBox);
        options.StyleComboBox->setCurrentIndex(static_cast<int>(k));
      }
      options.show();
      QVERIFY(QTest::qWaitForWindowExposed(&options));
      picture = options.grab().toImage();
      // Above the group box's frame, right of its title.
      QCOMPARE(picture.pixelColor(200, 3), face);
      Keep(shots, tag + "-options", picture);
      options.StyleComboBox->showPopup();
      QWidget* popup = options.StyleComboBox->view()->window();
      QVERIFY(QTest::qWaitForWindowExposed(popup));
      Keep(shots, tag + "-list", popup->grab().toImage());
      options.StyleComboBox->hidePopup();
      options.hide();

      if (shots.isEmpty()) continue;
      auto* help = form.findChild<QMenu*>("Help1");
      help->popup(form.mapToGlobal(QPoint(0, 0)));
      QVERIFY(QTest::qWaitForWindowExposed(help));
      Keep(shots, tag + "-menu", help->grab().toImage());
      help->hide();

      QMessageBox box(QMessageBox::Question, "Confirm",
                      "\n\rDornvale restart required, close Dornvale now?",
                      QMessageBox::Ok | QMessageBox::Cancel);
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      Keep(shots, tag + "-box", box.grab().toImage());
      box.hide();

      QToolTip::showText(form.mapToGlobal(QPoint(40, 40)), "Loads Selected Profile", &form);
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
          Keep(shots, tag + "-tip", w->grab().toImage());
      }
      QToolTip::hideText();

      TDornvaleAboutBox about(shell);
      about.show();
      QVERIFY(QTest::qWaitForWindowExposed(&about));
      Keep(shots, tag + "-about", about.grab().toImage());
    }
  }
};

}  // namespace tdv

QTEST_MAIN(tdv::StylesTest)
#include "styles_test.moc"
