// What a screen reader is told beyond what Qt's own accessibility tells it: the outcome of an
// action as a notification, and a closed list read with the entry it shows.
#pragma once

#include <QString>

class QWidget;

namespace tdv {

// Tells a screen reader `text` as a notification of the window that `widget` is in. The same text
// twice in a row is told twice: each time is news.
void Announce(QWidget* widget, const QString& text);
// What the window that `widget` is in announced last, or nothing.
QString LastAnnouncement(const QWidget* widget);

// Reads every closed, non-editable list by its own name and the entry it shows, also when it
// gets the focus. Qt's own reading names such a list by its entry on Linux, which loses the
// list's name once an entry is picked, and gives a screen reader no value to read.
void InstallListReading();

}  // namespace tdv
