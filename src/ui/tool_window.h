// The parts that the Tools menu's windows are built of: lists the keyboard walks, a row of
// buttons with Close on the right, labels that name their controls, and the texts of sizes and
// times.
#pragma once

#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

class QDialog;
class QHBoxLayout;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tdv {

QString SizeText(std::uint64_t bytes);
// A moment in local time as the user's locale writes a short date and time; with seconds, where
// the locale writes none, when minutes would not tell it from a moment shown beside it.
QString TimeText(std::int64_t ms, bool seconds);
// Whether two of the moments listed together fall in the same minute.
bool SecondsNeeded(std::vector<std::int64_t> ms);

// A list that the keyboard walks row by row, sized by its contents rather than by pixels, so it
// scales with the screen's DPI and the chosen look's font.
QTreeWidget* MakeToolList(QWidget* parent, const char* name, const QString& spoken,
                          const QStringList& headers);
// What Enter does on the current row of a tool list. Enter on a row never closes the window; a
// list without an action ignores it.
void OnRowEnter(QTreeWidget* list, std::function<void(QTreeWidgetItem*)> action);
void FitColumns(QTreeWidget* list);
// A list tall enough for `rows` rows and its header, and no taller: a list whose rows are known
// (a companion's files) shows all of them and leaves the rest of the window to its neighbours.
void FitRows(QTreeWidget* list, int rows);

// The window's row of buttons: its actions on the left, Close on the right.
QPushButton* MakeToolButton(QWidget* dialog, QHBoxLayout* row, const char* name,
                            const char* caption);
QPushButton* MakeCloseButton(QDialog* dialog, QHBoxLayout* row);

// Tab runs through the controls in the order given, and from the last back to the first.
void ChainTabs(std::initializer_list<QWidget*> order);

// Title, frame, font and first size of a Tools window.
void DressToolWindow(QDialog* dialog, const char* name, const QString& title);
// The window's first size: `designed`, in device-independent pixels, or less where the screen
// it opens on has less room, so that all of it and its buttons are on the screen.
void FitToolWindow(QDialog* dialog, QSize designed);

QLabel* MakeToolLabel(QWidget* parent, const QString& text, QWidget* buddy);

// A click handled by a window's member: the button itself holds the connection (see
// MakeToolButton).
template <typename Form>
void OnClick(QPushButton* button, Form* form, void (Form::*handler)()) {
  QObject::connect(button, &QPushButton::clicked, button, [form, handler] { (form->*handler)(); });
}

}  // namespace tdv
