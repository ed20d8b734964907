#include "Main.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStringListModel>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "About.h"
#include "Archive.h"
#include "Compare.h"
#include "Earlier.h"
#include "Options.h"
#include "accessible.h"
#include "commands.h"
#include "links.h"
#include "native.h"
#include "page_tabs.h"
#include "qt_text.h"
#include "shortcut.h"
#include "snapshots.h"
#include "style_manager.h"
#include "style_table.h"

namespace tdv {
namespace {

QString Name(const Companion& row, const char* suffix) {
  return Q(row.prefix) + suffix;
}

QStringList ToQ(const std::vector<std::string>& list) {
  QStringList items;
  items.reserve(static_cast<qsizetype>(list.size()));
  for (const std::string& entry : list) items << Q(entry);
  return items;
}

// Sizes and places are in device-independent pixels; Qt scales them with the screen.
constexpr QRect kGroupBoxRect(0, 0, 360, 168);
constexpr QRect kListLabelRect(8, 23, 76, 15);
constexpr QRect kNameLabelRect(8, 78, 72, 15);
constexpr QRect kComboBoxRect(8, 46, 346, 23);
constexpr QRect kEditRect(8, 101, 346, 23);

struct ButtonDesign {
  PageButton button;
  const char* suffix;
  const char* caption;
  const char* hint;
  QRect rect;
};

// In tab order: Reset Config comes last although it stands between Save and Delete. The "&" marks
// the Alt key, which the looks underline only while Alt is held.
constexpr std::array<ButtonDesign, 4> kButtons = {{
    {PageButton::Load, "LoadButton", "&Load Profile", "Loads Selected Profile", {8, 132, 75, 25}},
    {PageButton::Save, "SaveButton", "&Save Profile", "Saves Profile", {92, 132, 75, 25}},
    {PageButton::Delete,
     "DeleteButton",
     "&Delete Profile",
     "Deletes Selected Profile",
     {263, 132, 91, 25}},
    {PageButton::Reset,
     "CurrentConfigResetButton",
     "&Reset Config",
     "Resets Current Configuration",
     {173, 132, 84, 25}},
}};

// The frame of a page, titled with the current profile. A title longer than the frame is cut short
// with an ellipsis where it is painted, and shown whole in a tip; the title itself, which is
// stored and read aloud, stays whole.
class CaptionFrame : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    option.text = Shown(option);
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }
  bool event(QEvent* event) override {
    if (event->type() != QEvent::ToolTip) return QGroupBox::event(event);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    if (Shown(option) != title()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), title(), this);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  // The title as it fits between the frame's edges, as far in from the right as it starts
  // from the left.
  QString Shown(const QStyleOptionGroupBox& option) const {
    const QRect label =
        style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    const QFontMetrics metrics = fontMetrics();
    const int padding = std::max(0, label.width() - metrics.horizontalAdvance(option.text));
    const int room = width() - 2 * std::max(0, label.left()) - padding;
    return metrics.elidedText(option.text, Qt::ElideRight, room);
  }
};

// A label sizes itself to its text from its designed place, as the designed size was measured
// with the designed font; a wider fallback font must not clip it.
QLabel* MakeLabel(QWidget* parent, int number, const char* text, const QRect& rect) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(QStringLiteral("Label%1").arg(number));
  label->setGeometry(QRect(rect.topLeft(), rect.size().expandedTo(label->sizeHint())));
  return label;
}

// The stored properties are each page's list, then each page's caption: a page without its pair
// would never be stored.
static_assert(kMainFormStoredProps.size() == 2 * kCompanionCount);

using Handler = void (TDornvaleForm::*)();
// Per page, in PageButton order: Load, Save, Delete, Reset.
constexpr std::array<std::array<Handler, 4>, TDornvaleForm::kPageCount> kClickHandlers = {{
    {&TDornvaleForm::KalethLoadButtonClick, &TDornvaleForm::KalethSaveButtonClick,
     &TDornvaleForm::KalethDeleteButtonClick, &TDornvaleForm::KalethCurrentConfigResetButtonClick},
    {&TDornvaleForm::TrennicLoadButtonClick, &TDornvaleForm::TrennicSaveButtonClick,
     &TDornvaleForm::TrennicDeleteButtonClick,
     &TDornvaleForm::TrennicCurrentConfigResetButtonClick},
    {&TDornvaleForm::MorvandLoadButtonClick, &TDornvaleForm::MorvandSaveButtonClick,
     &TDornvaleForm::MorvandDeleteButtonClick,
     &TDornvaleForm::MorvandCurrentConfigResetButtonClick},
    {&TDornvaleForm::QuilbyLoadButtonClick, &TDornvaleForm::QuilbySaveButtonClick,
     &TDornvaleForm::QuilbyDeleteButtonClick, &TDornvaleForm::QuilbyCurrentConfigResetButtonClick},
    {&TDornvaleForm::PanodrelLoadButtonClick, &TDornvaleForm::PanodrelSaveButtonClick,
     &TDornvaleForm::PanodrelDeleteButtonClick,
     &TDornvaleForm::PanodrelCurrentConfigResetButtonClick},
}};

// The field counts UTF-16 units, as the Windows field does. Where its limit falls inside a
// character outside the Basic Multilingual Plane, Qt keeps the first half of it, which is no
// character at all; it goes, and the field ends before that character.
class WholeCharacters : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& pos) const override {
    for (qsizetype i = 0; i < text.size();) {
      if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        i += 2;
      } else if (text[i].isSurrogate()) {
        text.remove(i, 1);
        if (pos > i) --pos;
      } else {
        ++i;
      }
    }
    return Acceptable;
  }
};

// The frame of a page is read by the caption the screen shows, whoever set it: the page itself,
// the stored settings at start-up, or another copy of the program through them. An empty
// caption would be read as nothing at all.
class CaptionFrameAccessible : public QAccessibleWidget {
 public:
  explicit CaptionFrameAccessible(QGroupBox* box) : QAccessibleWidget(box, QAccessible::Grouping) {}
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    const QString caption = static_cast<QGroupBox*>(object())->title();
    return caption.isEmpty() ? QStringLiteral("No current profile") : caption;
  }
};

QAccessibleInterface* CaptionFactory(const QString& className, QObject* object) {
  auto* box = qobject_cast<QGroupBox*>(object);
  if (className != QLatin1String("QGroupBox") || box == nullptr ||
      qobject_cast<CompanionPage*>(box->parent()) == nullptr) {
    return nullptr;
  }
  return new CaptionFrameAccessible(box);
}

QString Quoted(const QString& name) {
  return u'\'' + name + u'\'';
}

// What an operation can change on a page, to tell whether it changed anything.
struct PageLook {
  QStringList items;
  int selected;
  QString name;
  QString caption;
  std::array<bool, 4> enabled;
  bool operator==(const PageLook&) const = default;
};

PageLook Look(const CompanionPage& p) {
  PageLook look{p.Items(), p.ComboBox()->currentIndex(), p.Edit()->text(), p.Caption(), {}};
  for (std::size_t b = 0; b < look.enabled.size(); ++b) {
    look.enabled[b] = p.Button(static_cast<PageButton>(b))->isEnabled();
  }
  return look;
}

}  // namespace

bool IsFilteredKey(QChar c) {
  return c.unicode() <= 255 &&
         kForbiddenNameChars.find(static_cast<char>(c.unicode())) != std::string_view::npos;
}

CompanionPage::CompanionPage(const Companion& row, std::function<void(CompanionPage&)> built,
                             QWidget* parent)
    : QWidget(parent), row_(row), built_(std::move(built)) {
  setObjectName(QStringLiteral("TabSheet%1").arg(row.pageIndex + 1));
  // A page is read by its companion's name; without one a screen reader has only "panel".
  setAccessibleName(Q(row.caption));
}

void CompanionPage::showEvent(QShowEvent* event) {
  Build();
  QWidget::showEvent(event);
}

std::vector<std::string>* CompanionPage::UnbuiltList(std::string_view component) {
  return !Built() && Q(component) == Name(row_, "ComboBox") ? &items_ : nullptr;
}

std::string* CompanionPage::UnbuiltCaption(std::string_view component) {
  return !Built() && Q(component) == Name(row_, "GroupBox") ? &caption_ : nullptr;
}

void CompanionPage::Build() {
  if (Built()) return;
  static const bool factory = (QAccessible::installFactory(CaptionFactory), true);
  (void)factory;
  const Companion& row = row_;
  groupBox_ = new CaptionFrame(this);
  comboBox_ = new QComboBox(groupBox_);
  // A list of many profiles goes in and out in one piece, where the box's own model makes and
  // later destroys an item of each entry.
  comboBox_->setModel(new QStringListModel(comboBox_));
  edit_ = new QLineEdit(groupBox_);
  groupBox_->setObjectName(Name(row, "GroupBox"));
  groupBox_->setGeometry(kGroupBoxRect);
  groupBox_->setTitle(Q(caption_));

  const int firstLabel = 2 * row.pageIndex + 1;
  QLabel* listLabel = MakeLabel(groupBox_, firstLabel, "Saved &Profiles:", kListLabelRect);
  QLabel* nameLabel = MakeLabel(groupBox_, firstLabel + 1, "Profile &Name:", kNameLabelRect);

  comboBox_->setObjectName(Name(row, "ComboBox"));
  comboBox_->setGeometry(kComboBoxRect);
  comboBox_->setEditable(false);
  comboBox_->setInsertPolicy(QComboBox::InsertAtBottom);
  comboBox_->setAccessibleName(QStringLiteral("Saved Profiles"));
  listLabel->setBuddy(comboBox_);
  // The control itself is the context of its connections: a screen reader takes every other
  // receiver of a control's signals for a control it steers ("controller for").
  connect(comboBox_, &QComboBox::activated, comboBox_, [this] { ComboBoxChange(); });
  // The picked entry may go when another copy of the program deleted it.
  connect(comboBox_, &QComboBox::currentIndexChanged, comboBox_, [this](int index) {
    if (index >= 0) return;
    SetButtonEnabled(PageButton::Load, false);
    SetButtonEnabled(PageButton::Delete, false);
  });

  edit_->setObjectName(Name(row, "Edit"));
  edit_->setGeometry(kEditRect);
  edit_->setMaxLength(static_cast<int>(kMaxProfileNameLength));
  edit_->setValidator(new WholeCharacters(edit_));
  edit_->installEventFilter(this);
  edit_->setAccessibleName(QStringLiteral("Profile Name"));
  nameLabel->setBuddy(edit_);
  connect(edit_, &QLineEdit::textChanged, edit_, [this] { EditChange(); });

  // Created in tab order.
  for (const ButtonDesign& design : kButtons) {
    auto* button = new QPushButton(QString::fromLatin1(design.caption), groupBox_);
    button->setObjectName(Name(row, design.suffix));
    button->setGeometry(design.rect);
    button->setToolTip(QString::fromLatin1(design.hint));
    button->setAutoDefault(false);
    buttons_[static_cast<std::size_t>(design.button)] = button;
  }
  SetItems(ToQ(std::exchange(items_, {})));
  // After the list, whose filling leaves nothing picked and so turns Load and Delete off.
  for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled_[i]);
  caption_.clear();
  // Made on a page that is on the screen already, the controls are not shown by themselves.
  groupBox_->show();
  if (built_) built_(*this);
}

QPushButton* CompanionPage::Button(PageButton button) const {
  return Made().buttons_[static_cast<std::size_t>(button)];
}

QStringList CompanionPage::Items() const {
  if (!Built()) return ToQ(items_);
  QStringList items;
  for (int i = 0; i < comboBox_->count(); ++i) items << comboBox_->itemText(i);
  return items;
}

void CompanionPage::SetItems(const QStringList& items) {
  if (!Built()) {
    items_.clear();
    for (const QString& item : items) items_.push_back(Utf8(item));
    return;
  }
  static_cast<QStringListModel*>(comboBox_->model())->setStringList(items);
  comboBox_->setCurrentIndex(-1);
}

QString CompanionPage::Caption() const {
  return Built() ? groupBox_->title() : Q(caption_);
}

void CompanionPage::SetCaption(const QString& caption) {
  if (Built()) {
    groupBox_->setTitle(caption);
  } else {
    caption_ = Utf8(caption);
  }
}

std::string CompanionPage::ListText() const {
  if (!Built()) return {};
  return comboBox_->currentIndex() < 0 ? std::string() : Utf8(comboBox_->currentText());
}

bool CompanionPage::ListHolds(std::string_view name) const {
  if (!Built()) return std::find(items_.begin(), items_.end(), name) != items_.end();
  return comboBox_->findText(Q(name), Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}

void CompanionPage::AppendToList(const std::string& name) {
  if (!Built()) {
    items_.push_back(name);
    return;
  }
  // A combo box selects the first entry put into an empty list; the profile list must not.
  const int selected = comboBox_->currentIndex();
  comboBox_->addItem(Q(name));
  comboBox_->setCurrentIndex(selected);
}

std::vector<std::string> CompanionPage::ListItems() const {
  if (!Built()) return items_;
  std::vector<std::string> items;
  for (int i = 0; i < comboBox_->count(); ++i) items.push_back(Utf8(comboBox_->itemText(i)));
  return items;
}

void CompanionPage::SetListItems(const std::vector<std::string>& items) {
  if (!Built()) {
    items_ = items;
    SetButtonEnabled(PageButton::Load, false);
    SetButtonEnabled(PageButton::Delete, false);
    return;
  }
  const QString picked = comboBox_->currentIndex() < 0 ? QString() : comboBox_->currentText();
  QStringList list;
  for (const std::string& item : items) list << Q(item);
  SetItems(list);
  const int again = picked.isEmpty()
                        ? -1
                        : comboBox_->findText(picked, Qt::MatchExactly | Qt::MatchCaseSensitive);
  comboBox_->setCurrentIndex(again);
  if (again < 0) {
    SetButtonEnabled(PageButton::Load, false);
    SetButtonEnabled(PageButton::Delete, false);
  }
}

void CompanionPage::RemoveSelectedEntry() {
  if (!Built()) return;
  const int selected = comboBox_->currentIndex();
  if (selected < 0) return;
  // Removing the current entry makes a combo box select a neighbour; the profile list selects
  // none.
  comboBox_->removeItem(selected);
  comboBox_->setCurrentIndex(-1);
}

std::string CompanionPage::NameText() const {
  return Built() ? Utf8(edit_->text()) : std::string();
}

void CompanionPage::SetNameText(const std::string& text) {
  Edit()->setText(Q(text));
}

void CompanionPage::SetButtonEnabled(PageButton button, bool enabled) {
  if (Built()) {
    Button(button)->setEnabled(enabled);
  } else {
    enabled_[static_cast<std::size_t>(button)] = enabled;
  }
}

void CompanionPage::SetProfileCaption(const std::string& caption) {
  SetCaption(Q(caption));
}

std::string CompanionPage::ProfileCaption() const {
  return Built() ? Utf8(Caption()) : caption_;
}

void CompanionPage::ComboBoxChange() {
  const std::string text = ListText();
  if (text.empty()) return;
  SetButtonEnabled(PageButton::Load, true);
  SetButtonEnabled(PageButton::Delete, true);
  SetNameText(text);
}

void CompanionPage::EditChange() {
  SetButtonEnabled(PageButton::Save, !edit_->text().isEmpty());
}

// A key that types nothing would leave a screen reader user guessing: the field says why.
void CompanionPage::TellRefused(const QString& characters) {
  Announce(edit_, QStringLiteral("A profile name cannot hold %1").arg(characters));
}

bool CompanionPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // The field claims Ctrl+Z even when it has nothing of its own to undo; then the key is left
    // to the menu's Undo Last Change.
    auto* key = static_cast<QKeyEvent*>(event);
    return key->matches(QKeySequence::Undo) && !edit_->isUndoAvailable();
  }
  if (event->type() == QEvent::KeyPress) {
    const QString text = static_cast<QKeyEvent*>(event)->text();
    const bool refused = text.size() == 1 && IsFilteredKey(text.front());
    if (refused) TellRefused(text);
    return refused;
  }
  if (event->type() == QEvent::InputMethod) {
    // An input method hands over typed text as one string; it is typed all the same.
    auto* im = static_cast<QInputMethodEvent*>(event);
    QString commit = im->commitString();
    if (commit.removeIf(IsFilteredKey).size() == im->commitString().size()) return false;
    QString refused = im->commitString();
    TellRefused(refused.removeIf([](QChar c) { return !IsFilteredKey(c); }));
    QInputMethodEvent filtered(im->preeditString(), im->attributes());
    filtered.setCommitString(commit, im->replacementStart(), im->replacementLength());
    QCoreApplication::sendEvent(edit_, &filtered);
    return true;
  }
  return false;
}

TDornvaleForm::TDornvaleForm(const WindowServices& services, SettingsWriteReport& writeReport,
                             QWidget* parent)
    : TDornvaleForm(services, &writeReport, parent) {}

TDornvaleForm::TDornvaleForm(const WindowServices& services, QWidget* parent)
    : TDornvaleForm(services, nullptr, parent) {}

TDornvaleForm::TDornvaleForm(const WindowServices& services, SettingsWriteReport* writeReport,
                             QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      pageControl_(new PageTabs(this)),
      window_(*this),
      telling_(services.dialogs),
      ctx_{services.platform, telling_, window_},
      shell_(services.shell),
      styles_(services.styles),
      ownReport_(writeReport ? std::nullopt : std::optional<SettingsWriteReport>(services.dialogs)),
      storage_(*this, {.placement = true, .storedProps = kMainFormStoredProps}, services.platform,
               services.dialogs, writeReport ? *writeReport : *ownReport_) {
  setObjectName(QStringLiteral("DornvaleForm"));
  InstallListReading();
  window_.OnKeepPages([this] { storage_.SaveNow(); });
  setWindowTitle(Q(kAppTitle));
  setFont(DesignFont());

  pageControl_->setObjectName(QStringLiteral("PageControl1"));
  pageControl_->setAccessibleName(QStringLiteral("Companions"));
  pageControl_->setFixedSize(368, 201);
  storage_.Defer(*this);
  for (const Companion& row : Companions()) {
    auto* page = new CompanionPage(
        row, [this](CompanionPage& built) { PageBuilt(built); }, pageControl_);
    pages_[static_cast<std::size_t>(row.pageIndex)] = page;
    pageControl_->addTab(page, Q(row.caption));
  }
  pageControl_->setCurrentIndex(0);
  setCentralWidget(pageControl_);
  // The page control sees Ctrl+Tab only when the focused control passes it on, and a page's
  // list keeps it; as shortcuts of the window the keys step through the pages from anywhere.
  // The focus stays on a control of the same name, so the page reached is told.
  auto step = [this](QKeySequence keys, int by) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this, by] {
      const int count = pageControl_->count();
      pageControl_->setCurrentIndex((pageControl_->currentIndex() + by + count) % count);
      Announce(pageControl_->tabText(pageControl_->currentIndex()) + QStringLiteral(" page"));
    });
  };
  step(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
  step(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
  step(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
  step(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1);
  step(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
  BuildMenu();
  setAcceptDrops(true);
  connect(pageControl_, &QTabWidget::currentChanged, this, &TDornvaleForm::UpdateUndo);

  // The window wraps the page control and cannot be resized or maximised; on Windows it has the
  // thin frame of a fixed-size window, not a resize frame that would only show resize cursors.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  ensurePolished();
  adjustSize();
  // Centred on the screen by its frame. The native window is made now because only then can the
  // window system tell the frame: Windows knows it at once, while under X11 the window manager
  // adds it later and the margins are still nought.
  winId();
  if (const QScreen* s = screen()) {
    QRect frame = rect().marginsAdded(windowHandle()->frameMargins());
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }

  FormCreate();
}

TDornvaleForm::~TDornvaleForm() = default;

void TDornvaleForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  auto menu = [bar](const char* name, const char* caption) {
    QMenu* m = bar->addMenu(QString::fromLatin1(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
  };
  auto item = [this](QMenu* m, const char* name, const char* caption, Handler handler) {
    QAction* a = m->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, handler);
    return a;
  };

  QMenu* file = menu("File1", "&File");
  item(file, "Exit1", "E&xit", &TDornvaleForm::Exit1Click);

  QMenu* tools = menu("ools1", "&Tools");
  item(tools, "Options1", "&Options", &TDornvaleForm::Options1Click);
  tools->addSeparator()->setObjectName(QStringLiteral("N3"));
  undo_ = item(tools, "UndoLastChange1", "Undo Last Change", &TDornvaleForm::UndoLastChange1Click);
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  redo_ = item(tools, "Redo1", "Redo", &TDornvaleForm::Redo1Click);
  redo_->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  item(tools, "EarlierConfigurations1", "&Earlier Configurations...",
       &TDornvaleForm::EarlierConfigurations1Click);
  item(tools, "Compare1", "&Compare...", &TDornvaleForm::Compare1Click);
  item(tools, "CreateShortcut1", "Create &Shortcut...", &TDornvaleForm::CreateShortcut1Click);
  tools->addSeparator()->setObjectName(QStringLiteral("N4"));
  item(tools, "ExportProfile1", "E&xport Profile...", &TDornvaleForm::ExportProfile1Click);
  item(tools, "ExportAllProfiles1", "Export &All Profiles...",
       &TDornvaleForm::ExportAllProfiles1Click);
  item(tools, "Import1", "&Import...", &TDornvaleForm::Import1Click);
  // What there is to undo can change outside the program too; the menu looks again when opened.
  connect(tools, &QMenu::aboutToShow, this, &TDornvaleForm::UpdateUndo);

  QMenu* help = menu("Help1", "&Help");
  item(help, "CheckforUpdates1", "Check for &Updates..", &TDornvaleForm::CheckforUpdates1Click);
  help->addSeparator()->setObjectName(QStringLiteral("N1"));
  item(help, "FollowusonFacebook1", "Follow us on &Facebook",
       &TDornvaleForm::FollowusonFacebook1Click);
  item(help, "FollowusonTwitter1", "Follow us on &Twitter",
       &TDornvaleForm::FollowusonTwitter1Click);
  help->addSeparator()->setObjectName(QStringLiteral("N2"));
  item(help, "KalethHelp1", "&Kaleth Help", &TDornvaleForm::KalethHelp1Click)
      ->setShortcut(QKeySequence(Qt::Key_F1));
  item(help, "About1", "&About", &TDornvaleForm::About1Click);
}

void TDornvaleForm::PageBuilt(CompanionPage& page) {
  const Companion& row = page.Row();
  for (const ButtonDesign& design : kButtons) {
    const Handler handler = kClickHandlers[static_cast<std::size_t>(row.pageIndex)]
                                          [static_cast<std::size_t>(design.button)];
    QPushButton* button = page.Button(design.button);
    connect(button, &QPushButton::clicked, button, [this, handler] { (this->*handler)(); });
  }
  // Qt's closed combo box tells AT-SPI readers nothing when an arrow key picks another entry,
  // and reads no value when it gets the focus; the user's pick is announced, so that a screen
  // reader user knows what Load and Delete act on.
  QComboBox* list = page.ComboBox();
  connect(list, &QComboBox::activated, list,
          [this, list](int index) { Announce(list->itemText(index)); });
  // Made after the window's first show, the page looks at its live file as that show did.
  if (formShown_ &&
      ctx_.platform.FileExists(
          PathBuilder(ctx_.platform.UserAppDataFolder()).LiveFile(row.mainLiveFile()))) {
    page.SetButtonEnabled(PageButton::Reset, true);
  }
}

std::vector<std::string>* TDornvaleForm::DeferredList(std::string_view component) {
  for (CompanionPage* page : pages_) {
    if (auto* list = page != nullptr ? page->UnbuiltList(component) : nullptr) return list;
  }
  return nullptr;
}

std::string* TDornvaleForm::DeferredText(std::string_view component) {
  for (CompanionPage* page : pages_) {
    if (auto* text = page != nullptr ? page->UnbuiltCaption(component) : nullptr) return text;
  }
  return nullptr;
}

CompanionPage& TDornvaleForm::Page(int index) const {
  return *pages_.at(static_cast<std::size_t>(index));
}

void TDornvaleForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window coming back from the task bar is shown by the system, not by the program.
  if (!event->spontaneous()) FormShow();
}

void TDornvaleForm::FormCreate() {
  // This is where the window's store was told to write UTF-16LE with a byte-order mark. The
  // store writes nothing else, whatever encoding it found when it read the file, so there is
  // nothing left to choose here.
}

void TDornvaleForm::FormShow() {
  // A step that a killed run left unfinished is put right before anything here reads the files;
  // what was put right is told once the window stands, so that the box is over it.
  AnsweringDialogs recovery;
  OperationContext quiet{ctx_.platform, recovery, window_};
  for (CompanionPage* page : pages_) RecoverUnfinishedStep(page->Row(), *page, quiet);
  if (!recovery.told.empty()) {
    QTimer::singleShot(0, this, [this, told = recovery.told] {
      for (const std::string& text : told) dialogs().Notice(text);
    });
  }
  const PathBuilder paths(ctx_.platform.UserAppDataFolder());
  formShown_ = true;
  for (CompanionPage* page : pages_) {
    if (page->Built() && ctx_.platform.FileExists(paths.LiveFile(page->Row().mainLiveFile()))) {
      page->SetButtonEnabled(PageButton::Reset, true);
    }
  }
  pageControl_->setCurrentIndex(0);
  UpdateUndo();
}

void TDornvaleForm::Exit1Click() {
  close();
}

void TDornvaleForm::Options1Click() {
  if (OptionsForm) OptionsForm->exec();
}

void TDornvaleForm::SetStyle() {
  if (!OptionsForm) return;
  for (int k = 0; k < kStyleCount; ++k) {
    if (OptionsForm->StyleComboBox->currentIndex() == k) {
      styles_.TrySetStyle(Q(kStyleTable[static_cast<std::size_t>(k)].name), true, dialogs());
    }
  }
}

// The version sent to the update page is the one the About window shows, so the window is
// created, unseen, when it was never opened before.
void TDornvaleForm::CheckforUpdates1Click() {
  shell_.Open(UpdatePageRequest(Utf8(GetAboutBox(shell_)->wholeversionnumber->text())));
}
void TDornvaleForm::FollowusonFacebook1Click() {
  shell_.Open(FacebookPageRequest(Handle()));
}
void TDornvaleForm::FollowusonTwitter1Click() {
  shell_.Open(TwitterPageRequest(Handle()));
}
void TDornvaleForm::KalethHelp1Click() {
  shell_.Open(HelpRequest(Handle(), Utf8(ExecutableFolder()), ctx_.platform));
}
void TDornvaleForm::About1Click() {
  TDornvaleAboutBox* about = GetAboutBox(shell_);
  // Owned by the main window: kept above it, and no task-bar button of its own.
  about->winId();
  about->windowHandle()->setTransientParent(windowHandle());
  about->exec();
}

std::uintptr_t TDornvaleForm::Handle() {
  return static_cast<std::uintptr_t>(winId());
}

void TDornvaleForm::Load(int page) {
  RunOnPage(page, LoadProfile, Kind::Load);
}
void TDornvaleForm::Save(int page) {
  RunOnPage(page, SaveProfile, Kind::Save);
}
void TDornvaleForm::Delete(int page) {
  RunOnPage(page, DeleteProfile, Kind::Delete);
}
void TDornvaleForm::Reset(int page) {
  RunOnPage(page, ResetConfig, Kind::Reset);
}

void TDornvaleForm::KalethLoadButtonClick() {
  Load(0);
}
void TDornvaleForm::KalethSaveButtonClick() {
  Save(0);
}
void TDornvaleForm::KalethDeleteButtonClick() {
  Delete(0);
}
void TDornvaleForm::KalethCurrentConfigResetButtonClick() {
  Reset(0);
}
void TDornvaleForm::TrennicLoadButtonClick() {
  Load(1);
}
void TDornvaleForm::TrennicSaveButtonClick() {
  Save(1);
}
void TDornvaleForm::TrennicDeleteButtonClick() {
  Delete(1);
}
void TDornvaleForm::TrennicCurrentConfigResetButtonClick() {
  Reset(1);
}
void TDornvaleForm::MorvandLoadButtonClick() {
  Load(2);
}
void TDornvaleForm::MorvandSaveButtonClick() {
  Save(2);
}
void TDornvaleForm::MorvandDeleteButtonClick() {
  Delete(2);
}
void TDornvaleForm::MorvandCurrentConfigResetButtonClick() {
  Reset(2);
}
void TDornvaleForm::QuilbyLoadButtonClick() {
  Load(3);
}
void TDornvaleForm::QuilbySaveButtonClick() {
  Save(3);
}
void TDornvaleForm::QuilbyDeleteButtonClick() {
  Delete(3);
}
void TDornvaleForm::QuilbyCurrentConfigResetButtonClick() {
  Reset(3);
}
void TDornvaleForm::PanodrelLoadButtonClick() {
  Load(4);
}
void TDornvaleForm::PanodrelSaveButtonClick() {
  Save(4);
}
void TDornvaleForm::PanodrelDeleteButtonClick() {
  Delete(4);
}
void TDornvaleForm::PanodrelCurrentConfigResetButtonClick() {
  Reset(4);
}

// --- Earlier configurations, and the lists kept safe after every change ---

template <typename Operation>
void TDornvaleForm::RunOnPage(int page, Operation operation, Kind kind, const QString& done) {
  // The operation starts from what other copies of the program wrote, so that its change of the
  // list or caption is its own alone; the save applies that change to the file under its lock.
  storage_.Refresh();
  storage_.HoldRefresh(true);
  CompanionPage& p = Page(page);
  const QStringList items = p.Items();
  const QString caption = p.Caption();
  const QString picked = Q(p.ListText());
  const QString typed = p.Edit()->text();
  const bool resettable = p.Button(PageButton::Reset)->isEnabled();
  const PageLook before = Look(p);
  QWidget* const focused = focusWidget();
  const int told = telling_.Told();
  try {
    operation(Companions()[page], p, ctx_);
  } catch (...) {
    storage_.HoldRefresh(false);
    throw;
  }
  storage_.HoldRefresh(false);
  if (p.Items() != items || p.Caption() != caption) storage_.SaveNow();
  UpdateUndo();
  if (Look(p) != before) SettleFocus(p, kind, focused);

  // The outcome as the page now shows it; a box that told it was read already, and a question
  // answered No changed nothing to tell.
  if (telling_.Told() != told) return;
  const QString profileCaption = QStringLiteral("Current Profile: ");
  QString outcome;
  switch (kind) {
    case Kind::Load:
      if (p.Caption() == profileCaption + picked) outcome = "Loaded " + Quoted(picked);
      break;
    case Kind::Save:
      if (p.Caption() == profileCaption + typed && p.Edit()->text().isEmpty()) {
        outcome = "Saved " + Quoted(typed);
      }
      break;
    case Kind::Delete:
      if (p.Items().size() < items.size()) outcome = "Deleted " + Quoted(picked);
      break;
    case Kind::Reset:
      if (resettable && !p.Button(PageButton::Reset)->isEnabled()) {
        outcome = Q(Companions()[page].caption) + " was reset";
      }
      break;
    case Kind::Other:
      break;
  }
  if (outcome.isEmpty() && p.Caption() != caption) {
    outcome = p.Caption().isEmpty() ? QStringLiteral("No current profile") : p.Caption();
  }
  if (!done.isEmpty()) outcome = outcome.isEmpty() ? done : done + ". " + outcome;
  if (!outcome.isEmpty()) Announce(outcome);
}

void TDornvaleForm::Announce(const QString& text) {
  tdv::Announce(this, text);
}

// The button just pressed may be off now, and Qt hands the focus on to the next control that is
// on, where one more Space or Enter can run another operation: four presses of Space on Load
// Profile would load, save over, and delete the profile. So when the focus was on a button, it
// goes where a key changes nothing: the name field after a Save, whose name was just used, and
// the profile list after anything else. Focus that was elsewhere stays where the user put it.
void TDornvaleForm::SettleFocus(CompanionPage& page, Kind kind, const QWidget* focused) {
  if (pageControl_->currentWidget() != &page) return;
  bool onButton = focused == nullptr;
  for (const ButtonDesign& design : kButtons) onButton |= focused == page.Button(design.button);
  if (!onButton) return;
  QWidget* target = kind == Kind::Save ? static_cast<QWidget*>(page.Edit()) : page.ComboBox();
  target->setFocus(Qt::OtherFocusReason);
}

QString TDornvaleForm::LastAnnouncement() const {
  return tdv::LastAnnouncement(this);
}

int TDornvaleForm::ShownPage() const {
  return std::max(0, pageControl_->currentIndex());
}

void TDornvaleForm::UpdateUndo() {
  if (undo_ == nullptr) return;
  const auto entries = RecentSnapshots(ctx_.platform, Companions()[ShownPage()]);
  const Snapshot* undo = NextUndo(entries);
  const Snapshot* redo = NextRedo(entries);
  undo_->setEnabled(undo != nullptr);
  undo_->setText(undo == nullptr ? QStringLiteral("Undo Last Change")
                                 : Q(UndoText(*undo)).replace('&', "&&"));
  redo_->setEnabled(redo != nullptr);
  redo_->setText(redo == nullptr ? QStringLiteral("Redo") : Q(RedoText(*redo)).replace('&', "&&"));
}

// The caption alone does not say that a change was taken back, nor which one.
void TDornvaleForm::UndoLastChange1Click() {
  const auto entries = RecentSnapshots(ctx_.platform, Companions()[ShownPage()]);
  const Snapshot* undo = NextUndo(entries);
  RunOnPage(ShownPage(), UndoLastChange, Kind::Other,
            undo ? "Undone: " + Q(undo->label) : QString());
}

void TDornvaleForm::Redo1Click() {
  const auto entries = RecentSnapshots(ctx_.platform, Companions()[ShownPage()]);
  const Snapshot* redo = NextRedo(entries);
  RunOnPage(ShownPage(), RedoLastChange, Kind::Other,
            redo ? "Redone: " + Q(redo->label) : QString());
}

OperationResult TDornvaleForm::RunHandedOver(
    int page, const std::string& select,
    const std::function<OperationResult(ProfilePage&, OperationContext&)>& operation) {
  OperationResult result{Outcome::NoSuchProfile, {}};
  // The command line confirmed already, and the command prints what a box would say.
  AnsweringDialogs answering;
  OperationContext quiet{ctx_.platform, answering, window_};
  RunOnPage(page, [&](const Companion&, ProfilePage&, OperationContext&) {
    CompanionPage& p = Page(page);
    if (!select.empty()) {
      // Another spelling of a listed name picks that profile, as the window's rules make them one.
      const std::optional<std::string> same = FindSameProfile(p.ListItems(), select);
      const int index =
          same ? p.ComboBox()->findText(Q(*same), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
      if (index < 0) return;
      // A pick as the user makes it, except that the name field stays what the user typed.
      p.ComboBox()->setCurrentIndex(index);
      p.SetButtonEnabled(PageButton::Load, true);
      p.SetButtonEnabled(PageButton::Delete, true);
    }
    result = operation(p, quiet);
  });
  return result;
}

OperationResult TDornvaleForm::RestoreOnPage(int page, const Snapshot& snapshot,
                                             const std::string& label) {
  OperationResult result;
  RunOnPage(page, [&](const Companion& row, ProfilePage& p, OperationContext& ctx) {
    result = RestoreSnapshot(row, p, ctx, snapshot, label);
  });
  return result;
}

void TDornvaleForm::LoadOnPage(int page, int entry) {
  CompanionPage& p = Page(page);
  p.ComboBox()->setCurrentIndex(entry);
  p.ComboBoxChange();
  Load(page);
}

void TDornvaleForm::ChangeListOnPage(int page, const std::string& name, bool add) {
  QString done;
  RunOnPage(
      page,
      [&](const Companion& row, ProfilePage& p, OperationContext& ctx) {
        const OperationResult result =
            add ? AddToList(row, p, ctx, name) : RemoveFromList(row, p, ctx, name);
        if (result.outcome == Outcome::Done) {
          done = (add ? "Added " : "Removed ") + Quoted(Q(name)) +
                 (add ? " to the list" : " from the list");
        }
      },
      Kind::Other, done);
}

void TDornvaleForm::EarlierConfigurations1Click() {
  TEarlierConfigurationsForm form(*this, ShownPage());
  form.exec();
}

void TDornvaleForm::Compare1Click() {
  TCompareForm form(*this, ShownPage());
  form.exec();
}

// --- Profiles as one archive ---

void TDornvaleForm::ImportOnPage(int page, const std::string& name, const std::string& folder) {
  QString done;
  RunOnPage(
      page,
      [&](const Companion& row, ProfilePage& p, OperationContext& ctx) {
        if (ImportProfile(row, p, ctx, name, folder).outcome == Outcome::Done) {
          done = "Imported " + Quoted(Q(name)) + " for " + Q(row.caption);
        }
      },
      Kind::Other, done);
}

void TDornvaleForm::ImportFile(const QString& path) {
  ImportIntoWindow(*this, path);
}

void TDornvaleForm::ExportProfile1Click() {
  ExportFromWindow(*this, ShownPage(), false);
}

void TDornvaleForm::ExportAllProfiles1Click() {
  ExportFromWindow(*this, ShownPage(), true);
}

void TDornvaleForm::Import1Click() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Import"), QString(),
      QStringLiteral("Tarnwick Dornvale archives (*.dornvale *.zip);;All files (*)"));
  if (!path.isEmpty()) ImportFile(path);
}

namespace {

// The one local file a drag carries, or nothing.
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() ? url.toLocalFile() : QString();
}

}  // namespace

void TDornvaleForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TDornvaleForm::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return;
  event->acceptProposedAction();
  // The import's window is modal; the drag's source waits for the drop to end, not for it.
  QMetaObject::invokeMethod(
      this, [this, path] { ImportFile(path); }, Qt::QueuedConnection);
}

void TDornvaleForm::CreateShortcut1Click() {
  CompanionPage& page = Page(ShownPage());
  if (page.ComboBox()->currentIndex() < 0) {
    ctx_.dialogs.Notice("Pick a profile in the list first: the shortcut loads the profile " +
                        std::string("picked on the page shown."));
    return;
  }
  const std::string profile = Utf8(page.ComboBox()->currentText());
  const ShortcutResult made = CreateProfileShortcut(
      page.Row(), profile, Utf8(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
  if (!made.error.empty()) {
    ctx_.dialogs.Error(made.error);
    return;
  }
  std::string places;
  for (const std::string& place : made.places) places += "\n" + place;
  ctx_.dialogs.Notice("The shortcut \"" + ShortcutName(page.Row(), profile) +
                      "\" loads the profile when it is opened. It was put in:" + places);
}

}  // namespace tdv
