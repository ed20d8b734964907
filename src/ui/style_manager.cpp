#include "style_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtGlobal>
#include <utility>

#include "palette_contrast.h"
#include "qt_text.h"

namespace tdv {
namespace {

// Whether the user has reached for the access keys: Alt was pressed since the application last
// became active. Windows shows the underlines from then on, until the program is left.
class AccessKeyWatch : public QObject {
 public:
  static bool Shown() { return shown_; }
  static void Install() {
    static AccessKeyWatch* watch = [] {
      auto* w = new AccessKeyWatch;
      w->setParent(qApp);
      qApp->installEventFilter(w);
      return w;
    }();
    (void)watch;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Alt) {
      Show(true);
    } else if (event->type() == QEvent::ApplicationDeactivate) {
      Show(false);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void Show(bool shown) {
    if (std::exchange(shown_, shown) == shown) return;
    for (QWidget* w : QApplication::allWidgets()) w->update();
  }
  static inline bool shown_ = false;
};

// A ring round the focused control, outside its edge, in a colour that stands out from the
// window's faces (FocusColour). It is one widget that follows the focus from control to control,
// laid over the window, so no control's size or place changes.
class FocusRing : public QObject {
 public:
  static void Install() {
    static FocusRing* ring = [] {
      auto* r = new FocusRing;
      r->setParent(qApp);
      QObject::connect(qApp, &QApplication::focusChanged, r,
                       [r](QWidget*, QWidget* now) { r->Follow(now); });
      return r;
    }();
    (void)ring;
  }

 private:
  void Follow(QWidget* now) {
    // The page control's tab bar marks its current tab itself, and a popup list is read in its
    // own window, which the ring would be clipped by.
    const bool ringed = now != nullptr && now->parentWidget() != nullptr &&
                        !now->inherits("QTabBar") && now->window()->windowType() != Qt::Popup;
    if (!ringed) {
      if (frame_) frame_->setWidget(nullptr);
      return;
    }
    // The frame is laid over the focused control's window, and goes with it.
    if (!frame_) frame_ = new QFocusFrame(now);
    frame_->setWidget(now);
  }

  QPointer<QFocusFrame> frame_;
};

// The keyboard cues that every look shares. Access keys are underlined only once Alt was
// pressed, so that a caption such as "&Load Profile" shows as designed, "Load Profile", until
// the keyboard is in use; the focused control has a ring of kFocusRingWidth pixels round it.
// Fields and check boxes are edged in BorderColour: Fusion darkens the window's face for them,
// which is barely seen on a dark one, and the system's style without a theme (as under Wine)
// draws them in a pale grey.
class CueStyle : public QProxyStyle {
 public:
  explicit CueStyle(QStyle* base) : QProxyStyle(base) {
    AccessKeyWatch::Install();
    FocusRing::Install();
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_FrameLineEdit) return;
    // One pixel in the window's measure (two device pixels at 200 %), on the control's outermost
    // ones, where the style draws its own edge.
    const QRect edge = option->rect;
    const QColor colour = BorderColour(option->palette);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(edge.left(), edge.top(), edge.width(), 1), colour);
    painter->fillRect(QRect(edge.left(), edge.bottom(), edge.width(), 1), colour);
    painter->fillRect(QRect(edge.left(), edge.top(), 1, edge.height()), colour);
    painter->fillRect(QRect(edge.right(), edge.top(), 1, edge.height()), colour);
    painter->restore();
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_UnderlineShortcut) return AccessKeyWatch::Shown() ? 1 : 0;
    // The ring is laid over the window rather than the control's parent, which would cut off
    // what lies outside it: a row of buttons as tall as its buttons keeps only the side bars.
    if (hint == SH_FocusFrame_AboveWidget) return 1;
    if (hint == SH_FocusFrame_Mask) {
      // Only the ring belongs to the frame: the control under it takes the mouse and draws
      // itself.
      if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(data); mask && option) {
        const QRect outer = option->rect;
        const int w = kFocusRingWidth;
        mask->region = QRegion(outer) - QRegion(outer.adjusted(w, w, -w, -w));
        return 1;
      }
    }
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) return kFocusRingWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_FocusFrame) {
      const int w = kFocusRingWidth;
      const QRect ring = option->rect;
      const QColor colour = FocusColour(option->palette);
      painter->fillRect(QRect(ring.left(), ring.top(), ring.width(), w), colour);
      painter->fillRect(QRect(ring.left(), ring.bottom() - w + 1, ring.width(), w), colour);
      painter->fillRect(QRect(ring.left(), ring.top(), w, ring.height()), colour);
      painter->fillRect(QRect(ring.right() - w + 1, ring.top(), w, ring.height()), colour);
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

void SetQtStyle(const QString& kind) {
  if (QStyle* style = QStyleFactory::create(kind)) QApplication::setStyle(new CueStyle(style));
}

QByteArray FileBytes(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace

QString StyleManager::StyleKind() {
  QStyle* style = QApplication::style();
  if (auto* proxy = qobject_cast<QProxyStyle*>(style)) style = proxy->baseStyle();
  return style->name();
}

const QString& StyleManager::NativeName() {
  static const QString name = QStringLiteral("Windows");
  return name;
}

StyleManager::StyleManager(const QString& folder)
    : folder_(folder), nativeStyle_(StyleKind()), active_(NativeName()) {
  // The style the application started with gets the cues; making a new one would cost the
  // start-up its time.
  if (dynamic_cast<CueStyle*>(QApplication::style()) == nullptr) {
    QApplication::setStyle(new CueStyle(QApplication::style()));
  }
  // The system's colours as they are, made readable where they fall short: some toolkit
  // defaults grey out disabled text or pale a selection beyond legibility.
  entries_.push_back(
      {{NativeName(), {}, MadeReadable(QApplication::palette()), {}}, Entry::State::Read});
  QApplication::setPalette(entries_.front().definition.palette);
}

void StyleManager::ReadNames() const {
  if (std::exchange(namesRead_, true)) return;
  // Only the heads are read here, for the names: the program applies one look per run, and
  // reading every palette and sheet would hold up the first window for looks nobody asked for.
  const QStringList files = QDir(folder_).entryList(QDir::Files, QDir::Name);
  for (const QString& file : files) {
    QString why;
    const std::optional<QString> name = StyleDefinitionName(FileBytes(folder_ + u'/' + file), &why);
    if (!name) {
      qWarning("Style definition %s skipped: %s", qPrintable(file), qPrintable(why));
      continue;
    }
    if (FindEntry(*name)) {
      qWarning("Style definition %s: name taken", qPrintable(file));
      continue;
    }
    entries_.push_back({{*name, file, {}, {}}, Entry::State::Named});
  }
}

bool StyleManager::ReadWhole(Entry& entry) const {
  QString why;
  std::optional<StyleDefinition> def =
      ParseStyleDefinition(FileBytes(folder_ + u'/' + entry.definition.resource), &why);
  if (!def) {
    qWarning("Style definition %s skipped: %s", qPrintable(entry.definition.resource),
             qPrintable(why));
    entry.state = Entry::State::Broken;
    return false;
  }
  def->resource = entry.definition.resource;
  entry.definition = *std::move(def);
  entry.state = Entry::State::Read;
  return true;
}

StyleManager::Entry* StyleManager::FindEntry(const QString& name) const {
  for (Entry& entry : entries_) {
    if (entry.state != Entry::State::Broken &&
        entry.definition.name.compare(name, Qt::CaseInsensitive) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

bool StyleManager::Register(StyleDefinition definition) {
  ReadNames();
  if (Find(definition.name)) return false;
  entries_.push_back({std::move(definition), Entry::State::Read});
  return true;
}

const StyleDefinition* StyleManager::Find(const QString& name) const {
  ReadNames();
  // A definition whose body turns out broken drops out, as if it had never been there.
  for (Entry* entry = FindEntry(name); entry; entry = FindEntry(name)) {
    if (entry->state == Entry::State::Read || ReadWhole(*entry)) return &entry->definition;
  }
  return nullptr;
}

QStringList StyleManager::Names() const {
  ReadNames();
  QStringList names;
  for (Entry& entry : entries_) {
    if (entry.state == Entry::State::Named) ReadWhole(entry);
    if (entry.state == Entry::State::Read) names << entry.definition.name;
  }
  return names;
}

bool StyleManager::TrySetStyle(const QString& name) {
  const StyleDefinition* def = Find(name);
  if (def) Apply(*def);
  return def != nullptr;
}

bool StyleManager::TrySetStyle(const QString& name, bool showError, DialogService& dialogs) {
  if (TrySetStyle(name)) return true;
  if (showError) dialogs.Error(Utf8(QStringLiteral("Style '%1' not found").arg(name)));
  return false;
}

void StyleManager::Apply(const StyleDefinition& def) {
  const bool sheetInForce = !qApp->styleSheet().isEmpty();
  // The old sheet goes first, so that the new style is not set up under it.
  qApp->setStyleSheet(QString());
  const QString kind = def.resource.isEmpty() ? nativeStyle_ : QStringLiteral("Fusion");
  // Where only the palette changes (no sheet before or after, and the style in force is of the
  // kind asked for, as at most starts in the system's own look), a new style would look the same
  // and only polish every widget again. With a sheet involved the widgets are set up anew all the
  // same: the order in which a sheet meets the widgets decides what they inherit.
  if (sheetInForce || !def.styleSheet.isEmpty() ||
      StyleKind().compare(kind, Qt::CaseInsensitive) != 0) {
    SetQtStyle(kind);
  }
  QApplication::setPalette(def.palette);
  if (!def.styleSheet.isEmpty()) qApp->setStyleSheet(def.styleSheet);
  active_ = def.name;
}

}  // namespace tdv
