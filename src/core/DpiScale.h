// The wizard's layout at any display resolution. The layout is given in
// pixels at 96 dots per inch; at another resolution every figure scales by
// dpi / 96. Each edge is rounded once from its 96-dpi figure, so controls
// that touch at 96 dpi still touch and a gap differs from its exact scaled
// size by less than a pixel. Fonts are sized from their point size at the
// resolution asked for, and pictures are resampled by area averaging.
#pragma once
#include <cstdint>
#include <vector>

namespace dariza {

constexpr int kDesignDpi = 96;

// v * dpi / 96, rounded to the nearest, halves away from zero (MulDiv's
// rounding).
int ScaleLength(int v, int dpi);

// A rectangle (left, top, width, height) scaled by its edges: left and top,
// right and bottom each rounded once, the size their difference.
struct ScaledRect {
  int left, top, width, height;
  bool operator==(const ScaledRect& o) const {
    return left == o.left && top == o.top && width == o.width && height == o.height;
  }
};
ScaledRect ScaleRect(int left, int top, int width, int height, int dpi);

// The 96-dpi length that, wherever it starts, covers at least `pixels`
// at `dpi` once its edges are rounded: what a text measured at that
// resolution is given as its size in the layout.
int DesignLength(int pixels, int dpi);

// A font's character height (negative, as the system gives it) at `dpi`.
// A height that stands for a whole point size at 96 dpi (-11 for 8 points,
// -16 for 12) is sized anew from its points; any other height scales.
int ScaleFontHeight(int height96, int dpi);
// The 96-dpi figure of a height the system gave at `dpi` (its fonts come at
// the system's resolution); the reverse of ScaleFontHeight for point sizes.
int DesignFontHeight(int height, int dpi);

// Top-down rows of 32-bit B, G, R, A pixels resampled to a new size, each
// output pixel the area-weighted average of the source pixels it covers.
// With `masked`, alpha 0 marks a transparent pixel: a pixel is opaque when
// more than half of its area is, and only opaque pixels lend it colour.
std::vector<uint8_t> ResamplePixels(const std::vector<uint8_t>& bgra, int width, int height, int newWidth,
                                    int newHeight, bool masked);

}  // namespace dariza
