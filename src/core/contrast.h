// The arithmetic of legibility: how far apart two colours stand for the eye, as the accessibility
// guidelines measure it, and the colours on the way from one to another.
#pragma once

namespace tdv {

// A colour as its red, green and blue components in sRGB, each from 0 to 1.
struct Rgb {
  float red = 0;
  float green = 0;
  float blue = 0;
};

inline constexpr double kReadableContrast = 4.5;
// What a focus indicator needs against what lies beside it and against the unfocused state.
inline constexpr double kFocusContrast = 3.0;

// From 1 (the same brightness) to 21 (black against white); the order of the two does not count.
double ContrastRatio(const Rgb& a, const Rgb& b);

// The colour a share t of the way from one colour to the other, component by component.
Rgb Mix(const Rgb& from, const Rgb& to, double t);

}  // namespace tdv
