// The parts of an uncompressed Windows .bmp file that a DIB section needs,
// read with every size checked. Plain C++ without the standard library's
// containers, so the resource library, which carries no C++ runtime, checks
// its images with the same rule the builder applies (CheckBmp, ResBundle.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;           // negative: rows stored top-down
  uint16_t bitCount = 0;        // 4, 8 or 24
  uint32_t paletteEntries = 0;  // RGBQUADs that follow the info header (0 for 24 bits)
  size_t infoOffset = 14;       // the BITMAPINFOHEADER-compatible header
  size_t paletteOffset = 0;
  size_t bitsOffset = 0;
  size_t bitsSize = 0;  // stride * |height|
};

enum class BmpFault {
  kNone,
  kTooShort,
  kNoSignature,
  kHeaderSize,      // not a BITMAPINFOHEADER, V4 or V5 header
  kHeaderPastEnd,
  kPlanes,
  kBitCount,        // not 4, 8 or 24
  kCompressed,
  kWidth,           // not 1 to 32,768
  kHeight,          // 0, or more than 32,768 either way
  kPaletteTooLarge,
  kPaletteOverlaps,
  kPixelsPastEnd,
};

// Checks a .bmp file (BITMAPINFOHEADER or a later V4/V5 header, BI_RGB, 4, 8
// or 24 bits per pixel, every size inside the data); fills `out` when sound.
BmpFault ReadBmpLayout(const uint8_t* bmp, size_t size, BmpLayout& out);

}  // namespace dariza
