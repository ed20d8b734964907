// The program's looks and the one that is in force: the system's own look, and the embedded
// style definitions, each a palette and a style sheet on Qt's Fusion style.
#pragma once

#include <QByteArray>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <vector>

#include "qt_services.h"
#include "services.h"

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

// Contrast between two colours as the accessibility guidelines measure it, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

inline constexpr double kReadableContrast = 4.5;
// What a focus indicator needs against what lies beside it and against the unfocused state.
inline constexpr double kFocusContrast = 3.0;
inline constexpr int kFocusRingWidth = 2;

// The colour of the focus ring and of the focused tab's mark in a look: at least kFocusContrast
// against the window, button and field faces and the controls' borders.
QColor FocusColour(const QPalette& palette);

// A text colour and the background it is drawn on, in one colour group.
struct ContrastPair {
  QPalette::ColorGroup group;
  QPalette::ColorRole text;
  QPalette::ColorRole background;
};
// Every pairing the windows draw text in: labels on windows and on the About window's button
// face, buttons, lists and fields, entries under the mouse, selected entries and hints, in active
// and inactive windows; and the greyed text of disabled controls.
std::span<const ContrastPair> ReadablePairs();

// The palette with every pair brought to a readable contrast: the text colour moves towards black
// or white, except that a highlight moves itself, so that selected text keeps its colour.
QPalette MadeReadable(QPalette palette);

class StyleManager {
 public:
  // The name of the system's own look, which needs no definition.
  static const QString& NativeName();
  // The Qt style the look in force is drawn with ("fusion", or the system's own).
  static QString StyleKind();

  // Puts the system's own look in force, made readable. The definitions in the folder (the
  // embedded ones by default) are registered under the names their heads give when a style is
  // first registered, looked for or listed: a start in the system's own look reads none of them.
  // The rest of a file is read when its style is first asked for; a file found broken then is
  // skipped from then on.
  explicit StyleManager(const QString& folder = QStringLiteral(":/styles"));
  StyleManager(const StyleManager&) = delete;
  StyleManager& operator=(const StyleManager&) = delete;

  // False, and nothing registered, when a style of that name exists.
  bool Register(StyleDefinition definition);
  const StyleDefinition* Find(const QString& name) const;
  // In order of registration, the system's own look first.
  QStringList Names() const;

  // Makes the named style the look of every window at once. A name that no style has changes
  // nothing and, with showError, tells the user through the error box; the first form tells
  // nobody.
  bool TrySetStyle(const QString& name);
  bool TrySetStyle(const QString& name, bool showError, DialogService& dialogs);
  const QString& ActiveStyleName() const { return active_; }

 private:
  struct Entry {
    StyleDefinition definition;
    enum class State { Named, Read, Broken } state;
  };
  // Registers the folder's definitions by name, once.
  void ReadNames() const;
  // Reads the whole file of a style that so far has only its name.
  bool ReadWhole(Entry& entry) const;
  Entry* FindEntry(const QString& name) const;
  void Apply(const StyleDefinition& definition);

  QString folder_;
  QString nativeStyle_;
  // Reading a file on first use changes nothing that a caller can see but the time it takes.
  mutable std::vector<Entry> entries_;
  mutable bool namesRead_ = false;
  QString active_;
};

}  // namespace tdv
