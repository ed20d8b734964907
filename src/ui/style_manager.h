// The program's looks and the one that is in force: the system's own look, and the embedded
// style definitions (style_definition.h), each drawn with the keyboard cues every look shares.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "services.h"
#include "style_definition.h"

namespace tdv {

// How wide the ring round the focused control is drawn.
inline constexpr int kFocusRingWidth = 2;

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
