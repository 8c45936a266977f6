// Scaling of the wizard's 96-dpi layout, fonts and pictures.
#include "core/DpiScale.h"

#include <algorithm>
#include <cstdlib>

namespace dariza {

namespace {
int MulDivRound(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}
int PointsOf(int height96) { return MulDivRound(std::abs(height96), 72, kDesignDpi); }
}  // namespace

int ScaleLength(int v, int dpi) { return MulDivRound(v, dpi, kDesignDpi); }

ScaledRect ScaleRect(int left, int top, int width, int height, int dpi) {
  int l = ScaleLength(left, dpi), t = ScaleLength(top, dpi);
  return ScaledRect{l, t, ScaleLength(left + width, dpi) - l, ScaleLength(top + height, dpi) - t};
}

int DesignLength(int pixels, int dpi) {
  if (pixels <= 0) return 0;
  if (dpi == kDesignDpi) return pixels;
  // Two rounded edges may lose up to one pixel of the exact span, so the
  // span asked for is one pixel more than the text's.
  long long need = static_cast<long long>(pixels + 1) * kDesignDpi;
  return static_cast<int>((need + dpi - 1) / dpi);
}

int ScaleFontHeight(int height96, int dpi) {
  int points = PointsOf(height96);
  bool whole = MulDivRound(points, kDesignDpi, 72) == std::abs(height96);
  int size = whole ? MulDivRound(points, dpi, 72) : ScaleLength(std::abs(height96), dpi);
  return height96 < 0 ? -size : size;
}

int DesignFontHeight(int height, int dpi) {
  if (dpi == kDesignDpi || height == 0) return height;
  // The point size the system meant at its resolution, at 96 dpi.
  int points = MulDivRound(std::abs(height), 72, dpi);
  int size = MulDivRound(points, dpi, 72) == std::abs(height) ? MulDivRound(points, kDesignDpi, 72)
                                                              : MulDivRound(std::abs(height), kDesignDpi, dpi);
  return height < 0 ? -size : size;
}

std::vector<uint8_t> ResamplePixels(const std::vector<uint8_t>& src, int w, int h, int nw, int nh, bool masked) {
  std::vector<uint8_t> out(static_cast<size_t>(nw > 0 ? nw : 0) * (nh > 0 ? nh : 0) * 4, 0);
  if (w <= 0 || h <= 0 || nw <= 0 || nh <= 0 || src.size() < static_cast<size_t>(w) * h * 4) return out;
  // Positions in units of 1 / (nw * w) across and 1 / (nh * h) down, so
  // every edge falls on a whole number: source pixel x spans
  // [x * nw, (x + 1) * nw), output pixel X spans [X * w, (X + 1) * w).
  for (int Y = 0; Y < nh; ++Y) {
    long long y0 = static_cast<long long>(Y) * h, y1 = y0 + h;
    for (int X = 0; X < nw; ++X) {
      long long x0 = static_cast<long long>(X) * w, x1 = x0 + w;
      long long sum[4] = {0, 0, 0, 0}, opaque = 0, total = 0;
      for (long long sy = y0 / nh; sy < h && sy * nh < y1; ++sy) {
        long long cy = std::min(y1, (sy + 1) * nh) - std::max(y0, sy * nh);
        for (long long sx = x0 / nw; sx < w && sx * nw < x1; ++sx) {
          long long cx = std::min(x1, (sx + 1) * nw) - std::max(x0, sx * nw);
          long long a = cx * cy;
          const uint8_t* p = &src[(static_cast<size_t>(sy) * w + sx) * 4];
          total += a;
          if (masked && p[3] == 0) continue;
          opaque += a;
          for (int k = 0; k < 4; ++k) sum[k] += p[k] * a;
        }
      }
      uint8_t* q = &out[(static_cast<size_t>(Y) * nw + X) * 4];
      if (opaque == 0 || (masked && opaque * 2 <= total)) continue;  // transparent
      for (int k = 0; k < 3; ++k) q[k] = static_cast<uint8_t>((sum[k] + opaque / 2) / opaque);
      q[3] = masked ? 255 : static_cast<uint8_t>((sum[3] + opaque / 2) / opaque);
    }
  }
  return out;
}

}  // namespace dariza
