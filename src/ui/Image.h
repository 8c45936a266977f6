// A picture held by a picture component: top-down rows of 32-bit pixels, so
// the component owns its image without any GDI object.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dariza::ui {

struct Image {
  int width = 0;
  int height = 0;
  // B, G, R, A per pixel, rows top to bottom. With `masked`, alpha 0 marks a
  // transparent pixel (an icon); otherwise alpha is ignored.
  std::vector<uint8_t> bgra;
  bool masked = false;

  bool Empty() const { return width <= 0 || height <= 0; }
  static Image Blank(int width, int height, bool masked = false) {
    Image img;
    img.width = width;
    img.height = height;
    img.masked = masked;
    img.bgra.assign(static_cast<size_t>(width) * height * 4, 0);
    return img;
  }
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
  }
};

}  // namespace dariza::ui
