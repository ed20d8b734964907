#include "qt_services.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "operations.h"
#include "qt_text.h"

namespace tdv {
namespace {

// Qt centres a box at the size it has before it is laid out for its text, and then it grows or
// shrinks around its corner; this one is centred at the size it is shown at, on the screen of
// the window it was asked from.
class CentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != this) {
      screen = active->screen();
      // Owned by the window it was asked from: kept above it, and no task-bar button of its own.
      if (windowHandle() != nullptr) windowHandle()->setTransientParent(active->windowHandle());
    }
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
};

// What a screen reader reads of a box: the text without the line breaks and other control
// characters it is laid out with, and the icon by what it means.
void Describe(QMessageBox& box, QMessageBox::Icon icon, const QString& text) {
  QString spoken;
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) {
      if (!spoken.isEmpty() && !spoken.endsWith(u' ')) spoken += u' ';
    } else {
      spoken += c;
    }
  }
  spoken = spoken.trimmed();
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    label->setAccessibleName(spoken);
  }
  // The label carries the text; a description of the same text would be read a second time.
  if (auto* row = box.findChild<QWidget*>(QStringLiteral("qt_msgbox_buttonbox"))) {
    row->setAccessibleName(QStringLiteral("Answers"));
  }
  const char* meaning = nullptr;
  switch (icon) {
    case QMessageBox::Warning:
      meaning = "Warning";
      break;
    case QMessageBox::Question:
      meaning = "Question";
      break;
    case QMessageBox::Critical:
      meaning = "Error";
      break;
    case QMessageBox::Information:
      meaning = "Information";
      break;
    case QMessageBox::NoIcon:
      break;
  }
  if (auto* picture = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
    picture->setAccessibleName(QString::fromLatin1(meaning ? meaning : ""));
    picture->setAccessibleDescription(QString::fromLatin1(meaning ? meaning : ""));
  }
}

// Runs a box and tells whether the given button ended it. Enter presses the default button, Esc
// the escape button; closing the box by its title bar counts as Esc.
bool Ask(QMessageBox::Icon icon, std::string_view title, const std::string& text,
         QMessageBox::StandardButton yes, QMessageBox::StandardButton no) {
  CentredBox box(icon, Q(title), Q(text), yes | no);
  box.setTextFormat(Qt::PlainText);
  Describe(box, icon, Q(text));
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == box.button(yes);
}

void Show(QMessageBox::Icon icon, std::string_view title, const std::string& text,
          QMessageBox::StandardButton only) {
  CentredBox box(icon, Q(title), Q(text), only);
  box.setTextFormat(Qt::PlainText);
  Describe(box, icon, Q(text));
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(only);
  box.setEscapeButton(only);
  box.exec();
}

}  // namespace

void MessageBoxDialogs::Notice(const std::string& text) {
  Show(QMessageBox::NoIcon, kAppTitle, text, QMessageBox::Ok);
}

bool MessageBoxDialogs::AskWarning(const std::string& text) {
  return Ask(QMessageBox::Warning, "Warning", text, QMessageBox::Yes, QMessageBox::No);
}

bool MessageBoxDialogs::AskConfirm(const std::string& text) {
  return Ask(QMessageBox::Question, "Confirm", text, QMessageBox::Ok, QMessageBox::Cancel);
}

void MessageBoxDialogs::Error(const std::string& text) {
  Show(QMessageBox::Critical, "Error", text, QMessageBox::Close);
}

QString DesignFamily(const QStringList& installed) {
  // Where Segoe UI is missing, Windows programs fall back to Tahoma, the dialogs' face before it,
  // then to the system's sans serif faces; Wine offers the host's in their stead, Liberation Sans
  // (Arial's measures) or DejaVu Sans. The application's own family is not taken by name: under
  // Wine it is "MS Shell Dlg", which the font matcher answers with a serif face.
  static const char* const faces[] = {"Segoe UI", "Tahoma",          "Microsoft Sans Serif",
                                      "Arial",    "Liberation Sans", "DejaVu Sans"};
  for (const char* face : faces) {
    const QString name = QString::fromLatin1(face);
    if (installed.contains(name, Qt::CaseInsensitive)) return name;
  }
  return QString();
}

void ProgramErrorBox(const std::string& text) {
  Show(QMessageBox::Critical, kAppTitle, text, QMessageBox::Close);
}

QFont DesignFont() {
  static const QString family = [] {
    const QString designed = DesignFamily(QFontDatabase::families());
    if (!designed.isEmpty()) return designed;
    QFont sans = QApplication::font();
    sans.setStyleHint(QFont::SansSerif);
    return QFontInfo(sans).family();
  }();
  QFont font(family);
  font.setPointSize(9);
  return font;
}

void WidgetWindowService::SetWindowCaption(const std::string& caption) {
  if (window_) window_->setWindowTitle(Q(caption));
}

void WidgetWindowService::RunInBackground(std::function<void()> work) {
  pool_.start(std::move(work));
}

void WidgetWindowService::SetBusyCursor(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

}  // namespace tdv
