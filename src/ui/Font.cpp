// Font sizes at the design resolution.
#include "ui/Font.h"

namespace dariza::ui {

namespace {
// MulDiv's rounding: to the nearest, halves away from zero.
int MulDivRound(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
  return static_cast<int>(q);
}
}  // namespace

int PointsToHeight(int points) { return -MulDivRound(points, kDesignDpi, 72); }

int HeightToPoints(int height) {
  int h = height < 0 ? -height : height;
  return MulDivRound(h, 72, kDesignDpi);
}

bool Font::operator==(const Font& o) const {
  return name == o.name && height == o.height && weight == o.weight && italic == o.italic &&
         underline == o.underline && strikeOut == o.strikeOut && charset == o.charset &&
         pitchAndFamily == o.pitchAndFamily && quality == o.quality;
}

}  // namespace dariza::ui
