// Legibility in a look's palette: which text is drawn on which face, bringing each such pair to a
// readable contrast, and the colour that marks the keyboard focus. The arithmetic is the core's
// (contrast.h).
#pragma once

#include <QColor>
#include <QPalette>
#include <span>

#include "contrast.h"

namespace tdv {

// Contrast between two colours as the accessibility guidelines measure it, from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The colour of the focus ring and of the focused tab's mark in a look: at least kFocusContrast
// against the window, button and field faces and the controls' borders.
QColor FocusColour(const QPalette& palette);

// The colour of the edges that mark out fields and check boxes in a look: its Mid where that
// stands at least kFocusContrast from the window and field faces, else Mid moved the least way
// towards white or black until it does.
QColor BorderColour(const QPalette& palette);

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

}  // namespace tdv
