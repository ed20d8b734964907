// A look as the program embeds it: a palette and a style sheet on Qt's Fusion style, read from a
// definition file.
#pragma once

#include <QByteArray>
#include <QPalette>
#include <QString>
#include <optional>

namespace tdv {

struct StyleDefinition {
  // The name the style is found by; letter case does not count.
  QString name;
  // The embedded file it came from, ":/styles/<resource>"; empty for the system's own look.
  QString resource;
  QPalette palette;
  QString styleSheet;
};

// Reads a definition file:
//
//   DORNVALE STYLE 1
//   Name=<the style's name>
//   [Palette]
//   <Role>=<colour>           every colour group
//   <Group>.<Role>=<colour>   one group: Active, Inactive or Disabled
//   [StyleSheet]
//   <a Qt style sheet, taken as it stands; @Role and @Group.Role stand for the palette's colours>
//
// Lines starting with ";" outside the style sheet are comments. Window and Button must be given:
// the shades that Fusion draws frames and bevels with are derived from them. Gives nothing, and
// the reason in *error, for anything else.
std::optional<StyleDefinition> ParseStyleDefinition(const QByteArray& bytes,
                                                    QString* error = nullptr);
// The name a definition gives, read from its signature and head alone; nothing, and the reason,
// when those are not right.
std::optional<QString> StyleDefinitionName(const QByteArray& bytes, QString* error = nullptr);

}  // namespace tdv
