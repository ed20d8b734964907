#include "palette_contrast.h"

#include <algorithm>
#include <array>

namespace tdv {
namespace {

Rgb Components(const QColor& c) {
  const QColor rgb = c.toRgb();
  return {rgb.redF(), rgb.greenF(), rgb.blueF()};
}

QColor Mix(const QColor& from, const QColor& to, double t) {
  const Rgb c = Mix(Components(from), Components(to), t);
  return QColor::fromRgbF(c.red, c.green, c.blue);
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

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  return ContrastRatio(Components(a), Components(b));
}

QColor BorderColour(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  auto least = [&](const QColor& c) {
    return std::min(ContrastRatio(c, window), ContrastRatio(c, base));
  };
  const QColor mid = palette.color(QPalette::Active, QPalette::Mid);
  for (int step = 0; step <= 50; ++step) {
    for (const QColor end : {QColor(Qt::white), QColor(Qt::black)}) {
      const QColor c = Mix(mid, end, step / 50.0);
      if (least(c) >= kFocusContrast) return c;
    }
  }
  return least(Qt::white) > least(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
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

}  // namespace tdv
