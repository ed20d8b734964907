#include "style_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QMetaEnum>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QtGlobal>
#include <array>
#include <cmath>
#include <utility>

#include "qt_text.h"

namespace tdv {
namespace {

constexpr QLatin1StringView kSignature("DORNVALE STYLE 1");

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
    // The frame lives in the focused control's parent, and goes with it.
    if (!frame_) frame_ = new QFocusFrame(now);
    frame_->setWidget(now);
  }

  QPointer<QFocusFrame> frame_;
};

// The keyboard cues that every look shares. Access keys are underlined only once Alt was
// pressed, so that a caption such as "&Load Profile" shows as designed, "Load Profile", until
// the keyboard is in use; the focused control has a ring of kFocusRingWidth pixels round it.
class CueStyle : public QProxyStyle {
 public:
  explicit CueStyle(QStyle* base) : QProxyStyle(base) {
    AccessKeyWatch::Install();
    FocusRing::Install();
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_UnderlineShortcut) return AccessKeyWatch::Shown() ? 1 : 0;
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

double Luminance(const QColor& c) {
  auto channel = [](float v) {
    return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = c.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double t) {
  auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
  return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                          mix(from.blueF(), to.blueF()));
}

// Moves a colour towards black or white, whichever stands further from the other colour, until
// the two are readable together.
QColor AwayFrom(const QColor& moving, const QColor& fixed) {
  if (ContrastRatio(moving, fixed) >= kReadableContrast) return moving;
  const QColor target =
      ContrastRatio(Qt::black, fixed) > ContrastRatio(Qt::white, fixed) ? Qt::black : Qt::white;
  for (int step = 1; step <= 20; ++step) {
    const QColor c = Mix(moving, target, step / 20.0);
    if (ContrastRatio(c, fixed) >= kReadableContrast) return c;
  }
  return target;
}

struct Reader {
  QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
  QMetaEnum groups = QMetaEnum::fromType<QPalette::ColorGroup>();

  // "Role" or "Group.Role"; group is All for the former.
  bool Role(QStringView name, QPalette::ColorGroup& group, QPalette::ColorRole& role) const {
    group = QPalette::All;
    const qsizetype dot = name.indexOf(u'.');
    bool ok = true;
    if (dot >= 0) {
      const QByteArray g = name.left(dot).toLatin1();
      const int value = groups.keyToValue(g.constData(), &ok);
      if (!ok || (value != QPalette::Active && value != QPalette::Inactive &&
                  value != QPalette::Disabled)) {
        return false;
      }
      group = static_cast<QPalette::ColorGroup>(value);
      name = name.mid(dot + 1);
    }
    const QByteArray r = name.toLatin1();
    const int value = roles.keyToValue(r.constData(), &ok);
    if (!ok || value == QPalette::NColorRoles) return false;
    role = static_cast<QPalette::ColorRole>(value);
    return true;
  }
};

bool Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return false;
}

// A definition's text line by line, each line trimmed; numbered from 1 as an editor counts.
class Lines {
 public:
  explicit Lines(QStringView text) : rest_(text) {}

  bool Next(QStringView& line) {
    if (finished_) return false;
    const qsizetype end = rest_.indexOf(u'\n');
    line = (end < 0 ? rest_ : rest_.first(end)).trimmed();
    if (end < 0) {
      finished_ = true;
    } else {
      rest_ = rest_.sliced(end + 1);
    }
    ++number_;
    return true;
  }
  int Number() const { return number_; }
  // The text after the last line read, as it stands.
  QStringView Rest() const { return finished_ ? QStringView() : rest_; }

 private:
  QStringView rest_;
  int number_ = 0;
  bool finished_ = false;
};

enum class Part { Palette, StyleSheet, End };

// The signature and the lines before the first part header; the name is the last one given.
// Tells where the head ended: at a part header or at the end of the text.
bool ReadHead(Lines& lines, QString& name, Part& next, QString* error) {
  QStringView line;
  if (!lines.Next(line) || line != kSignature) {
    return Fail(error, QStringLiteral("not a style definition"));
  }
  while (lines.Next(line)) {
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line == QLatin1StringView("[Palette]")) {
      next = Part::Palette;
      return true;
    }
    if (line == QLatin1StringView("[StyleSheet]")) {
      next = Part::StyleSheet;
      return true;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return Fail(error, QStringLiteral("line %1: no \"=\"").arg(lines.Number()));
    const QStringView key = line.first(eq).trimmed();
    if (key != QLatin1StringView("Name")) {
      return Fail(error, QStringLiteral("line %1: unknown key %2").arg(lines.Number()).arg(key));
    }
    name = line.sliced(eq + 1).trimmed().toString();
  }
  next = Part::End;
  return true;
}

bool IsAsciiLetter(QChar c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

// Where a colour name that starts at sheet[from] (just after its "@") ends: letters, and
// optionally a dot and more letters. from itself when no letter follows the "@".
qsizetype ColourNameEnd(QStringView sheet, qsizetype from) {
  auto letters = [sheet](qsizetype i) {
    while (i < sheet.size() && IsAsciiLetter(sheet[i])) ++i;
    return i;
  };
  qsizetype end = letters(from);
  if (end > from && end + 1 < sheet.size() && sheet[end] == u'.' && IsAsciiLetter(sheet[end + 1])) {
    end = letters(end + 1);
  }
  return end;
}

QByteArray FileBytes(const QString& path) {
  QFile in(path);
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

}  // namespace

std::optional<QString> StyleDefinitionName(const QByteArray& bytes, QString* error) {
  const QString text = QString::fromUtf8(bytes);
  Lines lines(text);
  QString name;
  Part next = Part::End;
  if (!ReadHead(lines, name, next, error)) return std::nullopt;
  if (name.isEmpty()) {
    Fail(error, QStringLiteral("no name"));
    return std::nullopt;
  }
  return name;
}

std::optional<StyleDefinition> ParseStyleDefinition(const QByteArray& bytes, QString* error) {
  const QString text = QString::fromUtf8(bytes);
  Lines lines(text);
  StyleDefinition def;
  Part part = Part::End;
  if (!ReadHead(lines, def.name, part, error)) return std::nullopt;

  struct Entry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor color;
  };
  const Reader reader;
  std::vector<Entry> entries;
  QStringView line;
  while (part == Part::Palette && lines.Next(line)) {
    if (line.isEmpty() || line.startsWith(u';') || line == QLatin1StringView("[Palette]")) {
      continue;
    }
    if (line == QLatin1StringView("[StyleSheet]")) {
      part = Part::StyleSheet;
      break;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) {
      Fail(error, QStringLiteral("line %1: no \"=\"").arg(lines.Number()));
      return std::nullopt;
    }
    const QStringView key = line.first(eq).trimmed();
    const QStringView value = line.sliced(eq + 1).trimmed();
    Entry e{};
    if (!reader.Role(key, e.group, e.role)) {
      Fail(error, QStringLiteral("line %1: unknown colour role %2").arg(lines.Number()).arg(key));
      return std::nullopt;
    }
    e.color = QColor::fromString(value);
    if (!e.color.isValid()) {
      Fail(error, QStringLiteral("line %1: not a colour: %2").arg(lines.Number()).arg(value));
      return std::nullopt;
    }
    entries.push_back(e);
  }
  if (def.name.isEmpty()) {
    Fail(error, QStringLiteral("no name"));
    return std::nullopt;
  }

  auto given = [&entries](QPalette::ColorRole role) -> std::optional<QColor> {
    for (const Entry& e : entries) {
      if (e.role == role && e.group == QPalette::All) return e.color;
    }
    return std::nullopt;
  };
  const std::optional<QColor> button = given(QPalette::Button);
  const std::optional<QColor> window = given(QPalette::Window);
  if (!button || !window) {
    Fail(error, QStringLiteral("Window and Button must be given"));
    return std::nullopt;
  }
  def.palette = QPalette(*button, *window);
  // A colour for every group first, so that a group's own colour is not overwritten by it.
  for (const Entry& e : entries) {
    if (e.group == QPalette::All) def.palette.setColor(e.role, e.color);
  }
  for (const Entry& e : entries) {
    if (e.group != QPalette::All) def.palette.setColor(e.group, e.role, e.color);
  }

  const QStringView sheet = part == Part::StyleSheet ? lines.Rest() : QStringView();
  QString resolved;
  resolved.reserve(sheet.size());
  qsizetype from = 0;
  for (qsizetype at = sheet.indexOf(u'@'); at >= 0; at = sheet.indexOf(u'@', at + 1)) {
    const qsizetype end = ColourNameEnd(sheet, at + 1);
    if (end == at + 1) continue;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (!reader.Role(sheet.sliced(at + 1, end - at - 1), group, role)) {
      Fail(error, QStringLiteral("style sheet: unknown colour %1").arg(sheet.sliced(at, end - at)));
      return std::nullopt;
    }
    const QColor c = def.palette.color(group == QPalette::All ? QPalette::Active : group, role);
    resolved += sheet.sliced(from, at - from);
    resolved += c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    from = end;
    at = end - 1;
  }
  resolved += sheet.sliced(from);
  def.styleSheet = resolved;
  return def;
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor FocusColour(const QPalette& palette) {
  // The faces a ring or a mark is drawn on or beside: windows, buttons, fields, and the borders
  // of controls and tabs.
  const QColor faces[] = {
      palette.color(QPalette::Active, QPalette::Window),
      palette.color(QPalette::Active, QPalette::Button),
      palette.color(QPalette::Active, QPalette::Base),
      palette.color(QPalette::Active, QPalette::Mid),
  };
  auto least = [&faces](const QColor& c) {
    double ratio = 21;
    for (const QColor& face : faces) ratio = std::min(ratio, ContrastRatio(c, face));
    return ratio;
  };
  // The look's own accent where it stands out enough, else the accent moved the least way
  // towards white or black until it does.
  const QColor accent = palette.color(QPalette::Active, QPalette::Highlight);
  for (int step = 0; step <= 50; ++step) {
    for (const QColor end : {QColor(Qt::white), QColor(Qt::black)}) {
      const QColor c = Mix(accent, end, step / 50.0);
      if (least(c) >= kFocusContrast) return c;
    }
  }
  return least(Qt::white) > least(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
}

std::span<const ContrastPair> ReadablePairs() {
  using P = QPalette;
  static constexpr std::array<ContrastPair, 17> pairs = {{
      {P::Active, P::WindowText, P::Window},
      {P::Active, P::WindowText, P::Button},
      {P::Active, P::ButtonText, P::Button},
      {P::Active, P::Text, P::Base},
      {P::Active, P::Text, P::AlternateBase},
      {P::Active, P::HighlightedText, P::Highlight},
      {P::Active, P::ToolTipText, P::ToolTipBase},
      {P::Inactive, P::WindowText, P::Window},
      {P::Inactive, P::WindowText, P::Button},
      {P::Inactive, P::ButtonText, P::Button},
      {P::Inactive, P::Text, P::Base},
      {P::Inactive, P::Text, P::AlternateBase},
      {P::Inactive, P::HighlightedText, P::Highlight},
      {P::Inactive, P::ToolTipText, P::ToolTipBase},
      {P::Disabled, P::WindowText, P::Window},
      {P::Disabled, P::ButtonText, P::Button},
      {P::Disabled, P::Text, P::Base},
  }};
  return pairs;
}

QPalette MadeReadable(QPalette palette) {
  for (const ContrastPair& p : ReadablePairs()) {
    const QColor text = palette.color(p.group, p.text);
    const QColor background = palette.color(p.group, p.background);
    if (p.background == QPalette::Highlight) {
      palette.setColor(p.group, p.background, AwayFrom(background, text));
    } else {
      palette.setColor(p.group, p.text, AwayFrom(text, background));
    }
  }
  return palette;
}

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
