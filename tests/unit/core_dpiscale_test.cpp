// The wizard's scaling rule: lengths and rectangles from their 96-dpi
// figures, the lengths a measured text is kept at, font heights from their
// point sizes, and the resampling of pictures.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/DpiScale.h"

using namespace dariza;

namespace {
constexpr int kDpis[] = {96, 120, 144, 168, 192, 240};
}

TEST(DpiScale, LengthsRoundToTheNearest) {
  struct Case {
    int v, dpi, expected;
  } cases[] = {
      {520, 96, 520}, {520, 120, 650}, {520, 144, 780}, {520, 192, 1040},
      {81, 120, 101},   // 101.25
      {81, 144, 122},   // 121.5: halves away from zero
      {7, 120, 9},      // 8.75
      {1, 144, 2},      // 1.5
      {-11, 144, -17},  // -16.5
      {0, 144, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleLength(c.v, c.dpi), c.expected) << c.v << " at " << c.dpi;
}

// The wizard's controls as they stand at 96 dpi, in rows that touch or keep
// a gap: the buttons, the folder edit and its button, the notebook and the
// bevel under it.
TEST(DpiScale, RectanglesKeepEdgesTouchingAndGapsWithinAPixel) {
  struct Rect {
    int left, top, width, height;
  };
  const Rect row[] = {{248, 313, 81, 23}, {336, 313, 81, 23}, {424, 313, 81, 23}};
  const Rect nb{0, 0, 520, 300}, bevel{0, 300, 520, 2};
  const Rect edit{40, 152, 353, 21}, browse{400, 150, 81, 23};
  for (int dpi : kDpis) {
    const double f = dpi / 96.0;
    for (const Rect& r : {row[0], row[1], row[2], nb, bevel, edit, browse}) {
      ScaledRect s = ScaleRect(r.left, r.top, r.width, r.height, dpi);
      EXPECT_LE(std::abs(s.left - r.left * f), 0.5) << dpi;
      EXPECT_LE(std::abs(s.top - r.top * f), 0.5) << dpi;
      EXPECT_LE(std::abs(s.width - r.width * f), 1.0) << dpi;
      EXPECT_LE(std::abs(s.height - r.height * f), 1.0) << dpi;
      // Each edge rounded once: the far edge is the scaled far edge.
      EXPECT_EQ(s.left + s.width, ScaleLength(r.left + r.width, dpi)) << dpi;
    }
    ScaledRect a = ScaleRect(nb.left, nb.top, nb.width, nb.height, dpi);
    ScaledRect b = ScaleRect(bevel.left, bevel.top, bevel.width, bevel.height, dpi);
    EXPECT_EQ(a.top + a.height, b.top) << "the bevel stays directly under the notebook at " << dpi;
    for (int i = 0; i + 1 < 3; ++i) {
      ScaledRect l = ScaleRect(row[i].left, row[i].top, row[i].width, row[i].height, dpi);
      ScaledRect r = ScaleRect(row[i + 1].left, row[i + 1].top, row[i + 1].width, row[i + 1].height, dpi);
      int gap = r.left - (l.left + l.width);
      EXPECT_LT(std::abs(gap - 7 * f), 1.0) << dpi;
      EXPECT_EQ(l.width, r.width) << "buttons of one size stay of one size at " << dpi;
    }
  }
}

// Rounding each figure on its own would show in a row of small figures:
// 3 + 3 at 120 dpi is 4 + 4 = 8 one way, 7.5 -> 8 the other; at 144 the
// sizes 1.5 and 1.5 would become 2 + 2 = 4 where the edges say 3.
TEST(DpiScale, SizesAreTheDifferenceOfRoundedEdges) {
  EXPECT_EQ(ScaleRect(1, 1, 1, 1, 144), (ScaledRect{2, 2, 1, 1}));  // 1.5 -> 2, 3 -> 3
  EXPECT_EQ(ScaleRect(2, 0, 1, 1, 144), (ScaledRect{3, 0, 2, 2}));  // 3 -> 3, 4.5 -> 5
  EXPECT_EQ(ScaleRect(0, 0, 2, 2, 144), (ScaledRect{0, 0, 3, 3}));
}

TEST(DpiScale, MeasuredLengthsCoverTheTextWhereverTheyStart) {
  EXPECT_EQ(DesignLength(338, 96), 338);  // at the design resolution, as measured
  EXPECT_EQ(DesignLength(0, 144), 0);
  EXPECT_EQ(DesignLength(-3, 144), 0);
  for (int dpi : kDpis)
    for (int pixels = 1; pixels < 400; pixels += 7) {
      int v = DesignLength(pixels, dpi);
      for (int start = 0; start < 24; ++start)
        EXPECT_GE(ScaleLength(start + v, dpi) - ScaleLength(start, dpi), pixels)
            << pixels << " at " << dpi << " from " << start;
      // ...and is the smallest such length but for the pixel the edges may lose.
      EXPECT_LT((v - 1) * dpi / 96.0, pixels + 1.0) << pixels << " at " << dpi;
    }
}

TEST(DpiScale, FontHeightsFromPoints) {
  struct Case {
    int height96, dpi, expected;
  } cases[] = {
      {-11, 96, -11},  {-11, 120, -13}, {-11, 144, -16}, {-11, 192, -21},  // 8 points
      {-16, 120, -20}, {-16, 144, -24}, {-16, 192, -32},                   // 12 points, bold welcome title
      {-21, 144, -32}, {-21, 192, -43},                                    // 16 points, page titles
      {-12, 120, -15}, {-12, 144, -18},                                    // 9 points
      {-13, 120, -17}, {-13, 144, -20},                                    // 10 points
      {-10, 144, -15},                                                     // no whole point size: scaled
      {13, 144, 20},                                                       // a cell height keeps its sign
      {0, 144, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleFontHeight(c.height96, c.dpi), c.expected) << c.height96 << " at " << c.dpi;
}

TEST(DpiScale, SystemFontsComeBackToTheirDesignHeight) {
  // The screen's fonts come at the system's resolution; kept at 96 dpi, they
  // are the same fonts again at it.
  struct Case {
    int height, dpi, expected;
  } cases[] = {
      {-11, 96, -11}, {-13, 120, -11}, {-16, 144, -11}, {-21, 192, -11},  // 8 points
      {-12, 96, -12}, {-15, 120, -12}, {-18, 144, -12}, {-24, 192, -12},  // 9 points
      {-17, 144, -11},                                                    // no whole point size: scaled
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesignFontHeight(c.height, c.dpi), c.expected) << c.height << " at " << c.dpi;
    if (c.height != -17) {
      EXPECT_EQ(ScaleFontHeight(DesignFontHeight(c.height, c.dpi), c.dpi), c.height);
    }
  }
}

namespace {
std::vector<uint8_t> Pixels(int w, int h, uint32_t (*at)(int, int)) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = at(x, y);
      for (int k = 0; k < 4; ++k) p[(static_cast<size_t>(y) * w + x) * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
  return p;
}
const uint8_t* At(const std::vector<uint8_t>& p, int w, int x, int y) { return &p[(static_cast<size_t>(y) * w + x) * 4]; }
}  // namespace

TEST(DpiScale, PicturesAreResampledByArea) {
  // Two columns, black and white: doubled, each stays solid; at 1.5 the
  // middle column is the average of the two.
  auto halves = Pixels(2, 1, [](int x, int) -> uint32_t { return x ? 0xFFFFFFFFu : 0xFF000000u; });
  auto doubled = ResamplePixels(halves, 2, 1, 4, 2, false);
  EXPECT_EQ(At(doubled, 4, 0, 1)[0], 0);
  EXPECT_EQ(At(doubled, 4, 1, 0)[0], 0);
  EXPECT_EQ(At(doubled, 4, 2, 0)[0], 255);
  EXPECT_EQ(At(doubled, 4, 3, 1)[2], 255);
  auto three = ResamplePixels(halves, 2, 1, 3, 1, false);
  EXPECT_EQ(At(three, 3, 0, 0)[1], 0);
  EXPECT_EQ(At(three, 3, 1, 0)[1], 128);  // half of each: smooth, not a repeated pixel
  EXPECT_EQ(At(three, 3, 2, 0)[1], 255);
  // The same size gives the same pixels; a bad size gives nothing to draw.
  auto same = ResamplePixels(halves, 2, 1, 2, 1, false);
  EXPECT_EQ(same, halves);
  EXPECT_TRUE(ResamplePixels(halves, 2, 1, 0, 3, false).empty());
  EXPECT_EQ(ResamplePixels(halves, 3, 3, 2, 2, false), std::vector<uint8_t>(16, 0));  // too few pixels given
}

TEST(DpiScale, MaskedPicturesKeepTheirTransparency) {
  // An icon's opaque blue column (bytes B, G, R, A) beside a transparent one: the colour of a
  // mixed pixel comes from its opaque part only, and it is opaque when more
  // than half of it is.
  auto icon = Pixels(2, 1, [](int x, int) -> uint32_t { return x ? 0x00000000u : 0xFF0000FFu; });
  auto three = ResamplePixels(icon, 2, 1, 3, 1, true);
  EXPECT_EQ(At(three, 3, 0, 0)[3], 255);
  EXPECT_EQ(At(three, 3, 0, 0)[2], 0);
  EXPECT_EQ(At(three, 3, 0, 0)[0], 255);
  EXPECT_EQ(At(three, 3, 1, 0)[3], 0);     // exactly half opaque: transparent
  EXPECT_EQ(At(three, 3, 2, 0)[3], 0);
  auto five = ResamplePixels(icon, 2, 1, 5, 1, true);
  EXPECT_EQ(At(five, 5, 2, 0)[3], 0);  // 0.5 of the pixel opaque
  auto big = ResamplePixels(icon, 2, 1, 4, 1, true);
  EXPECT_EQ(At(big, 4, 1, 0)[3], 255);
  EXPECT_EQ(At(big, 4, 1, 0)[0], 255);  // no black fringe from the transparent pixels
  EXPECT_EQ(At(big, 4, 2, 0)[3], 0);
}
