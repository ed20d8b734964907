#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace tdv {
namespace {

// The light a colour gives off, with each component taken out of its sRGB curve first.
double Luminance(const Rgb& c) {
  auto channel = [](float v) {
    return v <= 0.04045f ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red) + 0.7152 * channel(c.green) + 0.0722 * channel(c.blue);
}

}  // namespace

double ContrastRatio(const Rgb& a, const Rgb& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb Mix(const Rgb& from, const Rgb& to, double t) {
  auto mix = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
  return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

}  // namespace tdv
