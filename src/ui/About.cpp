#include "About.h"

#include <qdrawutil.h>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <functional>

#include "links.h"
#include "qt_services.h"
#include "qt_text.h"

namespace tdv {

QPointer<TDornvaleAboutBox> DornvaleAboutBox;

namespace {

constexpr int kClientWidth = 478;
constexpr int kClientHeight = 471;

// A panel with a raised or lowered edge and, inside it, an optional second edge.
class BevelPanel : public QFrame {
 public:
  enum class Bevel { None, Raised, Lowered };

  BevelPanel(QWidget* parent, Bevel outer, Bevel inner)
      : QFrame(parent), outer_(outer), inner_(inner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QRect edge = rect();
    for (Bevel bevel : {outer_, inner_}) {
      if (bevel == Bevel::None) continue;
      qDrawShadePanel(&painter, edge, palette(), bevel == Bevel::Lowered, 1);
      edge.adjust(1, 1, -1, -1);
    }
  }

 private:
  Bevel outer_, inner_;
};

// A plain-text label at its place; it grows to its text where the text needs more room than the
// place gives, as the fallback fonts of other systems are wider than the one it was laid out for.
template <typename Label>
Label* Place(Label* label, const char* name, const QString& text, QRect place) {
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QSize needed = label->sizeHint();
  place.setWidth(std::max(place.width(), needed.width()));
  place.setHeight(std::max(place.height(), needed.height()));
  label->setGeometry(place);
  return label;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
  return Place(new QLabel(parent), name, text, place);
}

// One of the window's links: plain text to the eye, a link to the keyboard and to a screen
// reader. Tab reaches it and Enter opens it, as a double-click does; the focus ring that every
// look draws round the focused control shows where the focus is.
class LinkLabel : public QLabel {
 public:
  LinkLabel(QWidget* parent, std::function<void()> open) : QLabel(parent), open_(std::move(open)) {
    setFocusPolicy(Qt::TabFocus);
  }
  void Open() const { open_(); }

 private:
  std::function<void()> open_;
};

// How a screen reader sees a LinkLabel: a link named by its text, whose one action opens it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Label()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }
  QStringList actionNames() const override {
    return QStringList(pressAction()) + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      Label()->Open();
    } else {
      QAccessibleWidget::doAction(action);
    }
  }

 private:
  LinkLabel* Label() const { return static_cast<LinkLabel*>(widget()); }
};

QAccessibleInterface* LinkFactory(const QString&, QObject* object) {
  // The class is the program's own, so no other label can be taken for a link.
  auto* label = dynamic_cast<LinkLabel*>(object);
  return label ? new LinkAccessible(label) : nullptr;
}

LinkLabel* MakeLink(QWidget* parent, const char* name, const QString& text, QRect place,
                    std::function<void()> open) {
  static const bool factory = (QAccessible::installFactory(LinkFactory), true);
  (void)factory;
  return Place(new LinkLabel(parent, std::move(open)), name, text, place);
}

void SetUnderline(QLabel* label, bool on) {
  QFont font = label->font();
  font.setUnderline(on);
  label->setFont(font);
}

// Shown at its own size in the middle of the picture's place; a larger picture is scaled down in
// proportion to fit.
void ShowPicture(QLabel* image, const QPixmap& picture) {
  const QSize room = image->size();
  if (picture.width() > room.width() || picture.height() > room.height()) {
    image->setPixmap(picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    image->setPixmap(picture);
  }
  image->setAlignment(Qt::AlignCenter);
}

std::uintptr_t Handle(QWidget* window) {
  return static_cast<std::uintptr_t>(window->winId());
}

void DeleteAboutBox() {
  delete DornvaleAboutBox.data();
}

}  // namespace

TDornvaleAboutBox::TDornvaleAboutBox(ShellService& shell, QWidget* parent)
    : QDialog(parent), shell_(shell) {
  setObjectName(QStringLiteral("DornvaleAboutBox"));
  setWindowTitle(QStringLiteral("About"));
  // A dialog frame with the close box only: no minimise, maximise or help buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(DesignFont());
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  wholeversionnumber = MakeLabel(this, "wholeversionnumber",
                                 QString::fromLatin1(kWholeVersionNumber), {6, 439, 21, 15});
  wholeversionnumber->setVisible(false);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(192, 440, 65, 23);
  OKButton->setDefault(true);
  // The button holds the connection: a screen reader reads every other receiver of a click as
  // something the button steers.
  connect(OKButton, &QPushButton::clicked, OKButton, [this] { accept(); });

  Panel1 = new BevelPanel(this, BevelPanel::Bevel::Lowered, BevelPanel::Bevel::Raised);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(6, 0, 465, 433);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(11, 8, 443, 253);
  ShowPicture(Image1, QPixmap(QStringLiteral(":/about/about.jpg")));

  Panel2 = new BevelPanel(Panel1, BevelPanel::Bevel::Raised, BevelPanel::Bevel::None);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(11, 274, 443, 83);

  Image1->setAccessibleName(QStringLiteral("Tarnwick Dornvale"));
  Image1->setAccessibleDescription(
      QStringLiteral("The program's name over dark blue mountains, a moon and a lake"));

  ProductNameVersion =
      MakeLink(Panel2, "ProductNameVersion", QString::fromLatin1(kProductNameVersion),
               {6, 6, 214, 15}, [this] { ProductNameVersionDblClick(); });
  ProductNameVersion->setToolTip(QStringLiteral("Change Log"));
  NoticeLabel =
      MakeLabel(Panel2, "NoticeLabel", QStringLiteral("Freeware by Tarnwick"), {284, 6, 147, 15});
  Label1 = MakeLabel(Panel2, "Label1", QStringLiteral("Check for new versions:"), {6, 43, 125, 15});
  Comments1 = MakeLabel(Panel2, "Comments1", QStringLiteral("Support:"), {284, 43, 45, 15});
  WebsiteLink = MakeLink(Panel2, "WebsiteLink", Q(SoftwarePageAddress()), {6, 57, 189, 15},
                         [this] { WebsiteLinkDblClick(); });
  EmailLink = MakeLink(Panel2, "EmailLink", Q(SupportMailAddress()), {284, 57, 149, 15},
                       [this] { EmailLinkDblClick(); });
  // The change log is what the product line opens; its hint says so, and so does its name.
  ProductNameVersion->setAccessibleName(QString::fromLatin1(kProductNameVersion) +
                                        QStringLiteral(", change log"));

  for (QLabel* link : {ProductNameVersion, WebsiteLink, EmailLink}) link->installEventFilter(this);

  setTabOrder(OKButton, Panel1);
  OKButton->setFocus();
}

bool TDornvaleAboutBox::eventFilter(QObject* watched, QEvent* event) {
  using Handler = void (TDornvaleAboutBox::*)();
  struct Link {
    QLabel* label;
    Handler dblClick, enter, leave;
  };
  const Link links[] = {
      {ProductNameVersion, &TDornvaleAboutBox::ProductNameVersionDblClick,
       &TDornvaleAboutBox::ProductNameVersionMouseEnter,
       &TDornvaleAboutBox::ProductNameVersionMouseLeave},
      {WebsiteLink, &TDornvaleAboutBox::WebsiteLinkDblClick,
       &TDornvaleAboutBox::WebsiteLinkMouseEnter, &TDornvaleAboutBox::WebsiteLinkMouseLeave},
      {EmailLink, &TDornvaleAboutBox::EmailLinkDblClick, &TDornvaleAboutBox::EmailLinkMouseEnter,
       &TDornvaleAboutBox::EmailLinkMouseLeave},
  };
  for (const Link& link : links) {
    if (watched != link.label) continue;
    switch (event->type()) {
      case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
          static_cast<LinkLabel*>(link.label)->Open();
          return true;
        }
        break;
      }
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) (this->*link.dblClick)();
        return true;
      case QEvent::Enter:
        (this->*link.enter)();
        break;
      case QEvent::Leave:
        (this->*link.leave)();
        break;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Only OK, Enter and the close box close the window; Esc does nothing, as there is nothing to
// cancel.
void TDornvaleAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Centred on the screen each time it is shown: on the screen of the window it was opened from,
// when there is one.
void TDornvaleAboutBox::showEvent(QShowEvent* event) {
  QScreen* screen = nullptr;
  if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != this) {
    screen = active->screen();
  }
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

void TDornvaleAboutBox::ProductNameVersionDblClick() {
  // The first folder that holds it; with none, the shell reports the file missing beside the
  // program.
  const QStringList folders = ChangeLogFolders();
  QString folder = folders.front();
  for (const QString& candidate : folders) {
    if (QFileInfo(candidate + Q(kChangeLogFileName)).isFile()) {
      folder = candidate;
      break;
    }
  }
  shell_.Open(ChangeLogRequest(Handle(this), Utf8(folder)));
}
void TDornvaleAboutBox::ProductNameVersionMouseEnter() {
  SetUnderline(ProductNameVersion, true);
}
void TDornvaleAboutBox::ProductNameVersionMouseLeave() {
  SetUnderline(ProductNameVersion, false);
}

void TDornvaleAboutBox::WebsiteLinkDblClick() {
  shell_.Open(SoftwarePageRequest());
}
void TDornvaleAboutBox::WebsiteLinkMouseEnter() {
  SetUnderline(WebsiteLink, true);
}
void TDornvaleAboutBox::WebsiteLinkMouseLeave() {
  SetUnderline(WebsiteLink, false);
}

void TDornvaleAboutBox::EmailLinkDblClick() {
  shell_.Open(SupportMailRequest());
}
void TDornvaleAboutBox::EmailLinkMouseEnter() {
  SetUnderline(EmailLink, true);
}
void TDornvaleAboutBox::EmailLinkMouseLeave() {
  SetUnderline(EmailLink, false);
}

TDornvaleAboutBox* GetAboutBox(ShellService& shell) {
  if (DornvaleAboutBox.isNull()) {
    DornvaleAboutBox = new TDornvaleAboutBox(shell);
    // The application owns the window: it goes when the application object does, with the other
    // windows, whether or not it was ever shown.
    static const bool registered = (qAddPostRoutine(DeleteAboutBox), true);
    (void)registered;
  }
  return DornvaleAboutBox;
}

QString ExecutableFolder() {
  QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
  if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
  return folder;
}

QStringList ChangeLogFolders() {
  QStringList folders{ExecutableFolder()};
  for (const char* fromBin : {TDV_DATA_FROM_BIN, TDV_DOC_FROM_BIN}) {
    if (*fromBin == 0) continue;
    QString folder = QDir::toNativeSeparators(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + Q(fromBin)));
    if (!folder.endsWith(QDir::separator())) folder += QDir::separator();
    folders.append(folder);
  }
  return folders;
}

}  // namespace tdv
