#include "style_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QtGlobal>
#include <array>
#include <cmath>

namespace tdv {
namespace {

constexpr QLatin1StringView kSignature("DORNVALE STYLE 1");
constexpr QLatin1StringView kDefinitionFolder(":/styles");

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

std::optional<StyleDefinition> Fail(QString* error, const QString& why) {
  if (error) *error = why;
  return std::nullopt;
}

}  // namespace

std::optional<StyleDefinition> ParseStyleDefinition(const QByteArray& bytes, QString* error) {
  const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
  if (lines.isEmpty() || lines.front().trimmed() != kSignature) {
    return Fail(error, QStringLiteral("not a style definition"));
  }
  struct Entry {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    QColor color;
  };
  const Reader reader;
  StyleDefinition def;
  std::vector<Entry> entries;
  enum class Part { Head, Palette } part = Part::Head;
  qsizetype i = 1;
  for (; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u';')) continue;
    if (line == QLatin1StringView("[Palette]")) {
      part = Part::Palette;
      continue;
    }
    if (line == QLatin1StringView("[StyleSheet]")) break;
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0) return Fail(error, QStringLiteral("line %1: no \"=\"").arg(i + 1));
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (part == Part::Head) {
      if (key != QLatin1StringView("Name")) {
        return Fail(error, QStringLiteral("line %1: unknown key %2").arg(i + 1).arg(key));
      }
      def.name = value;
      continue;
    }
    Entry e{};
    if (!reader.Role(key, e.group, e.role)) {
      return Fail(error, QStringLiteral("line %1: unknown colour role %2").arg(i + 1).arg(key));
    }
    e.color = QColor::fromString(value);
    if (!e.color.isValid()) {
      return Fail(error, QStringLiteral("line %1: not a colour: %2").arg(i + 1).arg(value));
    }
    entries.push_back(e);
  }
  if (def.name.isEmpty()) return Fail(error, QStringLiteral("no name"));

  auto given = [&entries](QPalette::ColorRole role) -> std::optional<QColor> {
    for (const Entry& e : entries) {
      if (e.role == role && e.group == QPalette::All) return e.color;
    }
    return std::nullopt;
  };
  const std::optional<QColor> button = given(QPalette::Button);
  const std::optional<QColor> window = given(QPalette::Window);
  if (!button || !window) return Fail(error, QStringLiteral("Window and Button must be given"));
  def.palette = QPalette(*button, *window);
  // A colour for every group first, so that a group's own colour is not overwritten by it.
  for (const Entry& e : entries) {
    if (e.group == QPalette::All) def.palette.setColor(e.role, e.color);
  }
  for (const Entry& e : entries) {
    if (e.group != QPalette::All) def.palette.setColor(e.group, e.role, e.color);
  }

  QString sheet = i + 1 < lines.size() ? lines.mid(i + 1).join(u'\n') : QString();
  static const QRegularExpression token(QStringLiteral("@([A-Za-z]+(?:\\.[A-Za-z]+)?)"));
  QString resolved;
  qsizetype from = 0;
  for (const QRegularExpressionMatch& m : token.globalMatch(sheet)) {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (!reader.Role(m.capturedView(1), group, role)) {
      return Fail(error, QStringLiteral("style sheet: unknown colour %1").arg(m.captured(0)));
    }
    const QColor c = def.palette.color(group == QPalette::All ? QPalette::Active : group, role);
    resolved += QStringView(sheet).mid(from, m.capturedStart() - from);
    resolved += c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    from = m.capturedEnd();
  }
  resolved += QStringView(sheet).mid(from);
  def.styleSheet = resolved;
  return def;
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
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

const QString& StyleManager::NativeName() {
  static const QString name = QStringLiteral("Windows");
  return name;
}

StyleManager::StyleManager() : nativeStyle_(QApplication::style()->name()), active_(NativeName()) {
  // The system's colours as they are, made readable where they fall short: some toolkit
  // defaults grey out disabled text or pale a selection beyond legibility.
  definitions_.push_back({NativeName(), {}, MadeReadable(QApplication::palette()), {}});
  QApplication::setPalette(definitions_.front().palette);
  const QStringList files = QDir(kDefinitionFolder).entryList(QDir::Files, QDir::Name);
  for (const QString& file : files) {
    QFile in(kDefinitionFolder + u'/' + file);
    QString why;
    std::optional<StyleDefinition> def;
    if (in.open(QIODevice::ReadOnly)) def = ParseStyleDefinition(in.readAll(), &why);
    if (!def) {
      qWarning("Style definition %s skipped: %s", qPrintable(file), qPrintable(why));
      continue;
    }
    def->resource = file;
    if (!Register(*std::move(def))) qWarning("Style definition %s: name taken", qPrintable(file));
  }
}

bool StyleManager::Register(StyleDefinition definition) {
  if (Find(definition.name)) return false;
  definitions_.push_back(std::move(definition));
  return true;
}

const StyleDefinition* StyleManager::Find(const QString& name) const {
  for (const StyleDefinition& def : definitions_) {
    if (def.name.compare(name, Qt::CaseInsensitive) == 0) return &def;
  }
  return nullptr;
}

QStringList StyleManager::Names() const {
  QStringList names;
  for (const StyleDefinition& def : definitions_) names << def.name;
  return names;
}

bool StyleManager::TrySetStyle(const QString& name, bool showError, DialogService& dialogs) {
  const StyleDefinition* def = Find(name);
  if (!def) {
    if (showError) dialogs.Error(QStringLiteral("Style '%1' not found").arg(name).toStdString());
    return false;
  }
  Apply(*def);
  return true;
}

void StyleManager::Apply(const StyleDefinition& def) {
  // The old sheet goes first, so that the new style is not set up under it.
  qApp->setStyleSheet(QString());
  const bool native = def.resource.isEmpty();
  if (QStyle* style = QStyleFactory::create(native ? nativeStyle_ : QStringLiteral("Fusion"))) {
    QApplication::setStyle(style);
  }
  QApplication::setPalette(def.palette);
  if (!def.styleSheet.isEmpty()) qApp->setStyleSheet(def.styleSheet);
  active_ = def.name;
}

StyleManager& Styles() {
  static StyleManager manager;
  return manager;
}

}  // namespace tdv
