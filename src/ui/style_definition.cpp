#include "style_definition.h"

#include <QColor>
#include <QMetaEnum>
#include <QStringView>
#include <vector>

namespace tdv {
namespace {

constexpr QLatin1StringView kSignature("DORNVALE STYLE 1");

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

// One line of the palette part: a colour for a role, in one group or in all of them (All).
struct PaletteEntry {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  QColor color;
};

// The palette part's lines up to the style sheet's header or the end of the text; part becomes
// StyleSheet when the header was found.
bool ReadPaletteEntries(Lines& lines, const Reader& reader, Part& part,
                        std::vector<PaletteEntry>& entries, QString* error) {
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
    if (eq < 0) return Fail(error, QStringLiteral("line %1: no \"=\"").arg(lines.Number()));
    const QStringView key = line.first(eq).trimmed();
    const QStringView value = line.sliced(eq + 1).trimmed();
    PaletteEntry e{};
    if (!reader.Role(key, e.group, e.role)) {
      return Fail(error,
                  QStringLiteral("line %1: unknown colour role %2").arg(lines.Number()).arg(key));
    }
    e.color = QColor::fromString(value);
    if (!e.color.isValid()) {
      return Fail(error,
                  QStringLiteral("line %1: not a colour: %2").arg(lines.Number()).arg(value));
    }
    entries.push_back(e);
  }
  return true;
}

// The palette from Fusion's shades of the given Window and Button, with the entries over it.
bool BuildPalette(const std::vector<PaletteEntry>& entries, QPalette& palette, QString* error) {
  auto given = [&entries](QPalette::ColorRole role) -> std::optional<QColor> {
    for (const PaletteEntry& e : entries) {
      if (e.role == role && e.group == QPalette::All) return e.color;
    }
    return std::nullopt;
  };
  const std::optional<QColor> button = given(QPalette::Button);
  const std::optional<QColor> window = given(QPalette::Window);
  if (!button || !window) return Fail(error, QStringLiteral("Window and Button must be given"));
  palette = QPalette(*button, *window);
  // A colour for every group first, so that a group's own colour is not overwritten by it.
  for (const PaletteEntry& e : entries) {
    if (e.group == QPalette::All) palette.setColor(e.role, e.color);
  }
  for (const PaletteEntry& e : entries) {
    if (e.group != QPalette::All) palette.setColor(e.group, e.role, e.color);
  }
  return true;
}

// The sheet with each "@Role" and "@Group.Role" replaced by the palette's colour; a role of all
// groups is the active group's.
bool ResolveSheet(QStringView sheet, const QPalette& palette, const Reader& reader,
                  QString& resolved, QString* error) {
  resolved.reserve(sheet.size());
  qsizetype from = 0;
  for (qsizetype at = sheet.indexOf(u'@'); at >= 0; at = sheet.indexOf(u'@', at + 1)) {
    const qsizetype end = ColourNameEnd(sheet, at + 1);
    if (end == at + 1) continue;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    if (!reader.Role(sheet.sliced(at + 1, end - at - 1), group, role)) {
      return Fail(error,
                  QStringLiteral("style sheet: unknown colour %1").arg(sheet.sliced(at, end - at)));
    }
    const QColor c = palette.color(group == QPalette::All ? QPalette::Active : group, role);
    resolved += sheet.sliced(from, at - from);
    resolved += c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
    from = end;
    at = end - 1;
  }
  resolved += sheet.sliced(from);
  return true;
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
  const Reader reader;
  std::vector<PaletteEntry> entries;
  if (!ReadPaletteEntries(lines, reader, part, entries, error)) return std::nullopt;
  if (def.name.isEmpty()) {
    Fail(error, QStringLiteral("no name"));
    return std::nullopt;
  }
  if (!BuildPalette(entries, def.palette, error)) return std::nullopt;
  const QStringView sheet = part == Part::StyleSheet ? lines.Rest() : QStringView();
  if (!ResolveSheet(sheet, def.palette, reader, def.styleSheet, error)) return std::nullopt;
  return def;
}

}  // namespace tdv
