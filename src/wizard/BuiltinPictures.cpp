// Pixel art of the built-in pictures: a shield on a blue gradient for the
// welcome page, the same shield for the header band, and a folder icon.
#include "wizard/BuiltinPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dariza {

namespace {

uint8_t Mix(int a, int b, double t) { return static_cast<uint8_t>(a + (b - a) * t + 0.5); }

// Coverage (0..1) of a shield whose top edge is at (cx - w/2 .. cx + w/2, top)
// and whose point is at top + h; sampled 4x4 per pixel for soft edges.
double ShieldCoverage(double x, double y, double cx, double top, double w, double h) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      double px = x + (sx + 0.5) / 4.0, py = y + (sy + 0.5) / 4.0;
      double v = (py - top) / h;
      if (v < 0 || v > 1) continue;
      const double u = (v - 0.45) / 0.55;
      double half = v < 0.45 ? 1.0 : std::sqrt(std::max(0.0, 1.0 - u * u));
      if (std::fabs(px - cx) <= half * w / 2) ++inside;
    }
  return inside / 16.0;
}

void Blend(ui::Image& img, int x, int y, int r, int g, int b, double a) {
  uint8_t* p = &img.bgra[(static_cast<size_t>(y) * img.width + x) * 4];
  p[0] = Mix(p[0], b, a);
  p[1] = Mix(p[1], g, a);
  p[2] = Mix(p[2], r, a);
}

// A white-rimmed blue shield with a light check mark inside.
void DrawShield(ui::Image& img, double cx, double top, double w, double h) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      double rim = ShieldCoverage(x, y, cx, top, w, h);
      if (rim <= 0) continue;
      Blend(img, x, y, 255, 255, 255, rim);
      double body = ShieldCoverage(x, y, cx, top + h * 0.05, w * 0.86, h * 0.88);
      if (body > 0) Blend(img, x, y, 28, 86 + static_cast<int>(60.0 * (y - top) / h), 168, body);
    }
  // The check mark: two thick strokes.
  auto stroke = [&](double x0, double y0, double x1, double y1, double thick) {
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        double dx = x1 - x0, dy = y1 - y0;
        double t = ((x + 0.5 - x0) * dx + (y + 0.5 - y0) * dy) / (dx * dx + dy * dy);
        t = std::min(1.0, std::max(0.0, t));
        double ex = x0 + t * dx - (x + 0.5), ey = y0 + t * dy - (y + 0.5);
        double d = std::sqrt(ex * ex + ey * ey);
        if (d < thick) Blend(img, x, y, 250, 250, 210, std::min(1.0, thick - d));
      }
  };
  stroke(cx - w * 0.22, top + h * 0.45, cx - w * 0.04, top + h * 0.63, w * 0.06);
  stroke(cx - w * 0.04, top + h * 0.63, cx + w * 0.26, top + h * 0.28, w * 0.06);
}

}  // namespace

ui::Image BuiltinWelcomePicture() {
  ui::Image img = ui::Image::Blank(165, 300);
  for (int y = 0; y < img.height; ++y) {
    double t = y / 299.0;
    for (int x = 0; x < img.width; ++x) {
      double s = x / 164.0 * 0.15;
      img.Set(x, y, Mix(10, 20, t + s), Mix(40, 120, t), Mix(110, 170, t - s * 0.5));
    }
  }
  // Soft rings behind the shield.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const double dx = x - 82.5, dy = y - 118.0;
      double d = std::sqrt(dx * dx + dy * dy);
      for (double r : {58.0, 74.0, 90.0}) {
        double a = std::max(0.0, 1.0 - std::fabs(d - r) / 1.5) * 0.25;
        if (a > 0) Blend(img, x, y, 255, 255, 255, a);
      }
    }
  DrawShield(img, 82.5, 78.0, 72.0, 88.0);
  return img;
}

ui::Image BuiltinHeadPicture() {
  ui::Image img = ui::Image::Blank(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) img.Set(x, y, 255, 255, 255);
  DrawShield(img, 32.0, 6.0, 44.0, 52.0);
  return img;
}

ui::Image BuiltinFolderIcon() {
  ui::Image img = ui::Image::Blank(32, 32, true);
  auto fill = [&](int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) img.Set(x, y, r, g, b);
  };
  fill(2, 6, 13, 9, 120, 80, 0);      // tab outline
  fill(3, 7, 12, 9, 240, 196, 70);    // tab
  fill(2, 9, 29, 27, 120, 80, 0);     // body outline
  fill(3, 10, 28, 26, 250, 210, 90);  // body
  fill(3, 10, 28, 12, 255, 232, 140); // lit upper edge
  fill(3, 24, 28, 26, 226, 176, 52);  // shaded lower edge
  return img;
}

}  // namespace dariza
