// Reading the layout of a .bmp file; see BmpLayout.h.
#include "core/BmpLayout.h"

#include "core/Bytes.h"

namespace dariza {

BmpFault ReadBmpLayout(const uint8_t* bmp, size_t size, BmpLayout& out) {
  if (!bmp || size < 14 + 40) return BmpFault::kTooShort;
  if (bmp[0] != 'B' || bmp[1] != 'M') return BmpFault::kNoSignature;
  const uint64_t bitsOffset = GetLe32(bmp + 10);
  const uint64_t infoSize = GetLe32(bmp + 14);
  if (infoSize != 40 && infoSize != 108 && infoSize != 124) return BmpFault::kHeaderSize;
  if (14 + infoSize > size) return BmpFault::kHeaderPastEnd;
  const uint8_t* info = bmp + 14;
  const int32_t width = static_cast<int32_t>(GetLe32(info + 4));
  const int32_t height = static_cast<int32_t>(GetLe32(info + 8));
  const uint16_t planes = GetLe16(info + 12);
  const uint16_t bitCount = GetLe16(info + 14);
  const uint32_t compression = GetLe32(info + 16);
  const uint64_t clrUsed = GetLe32(info + 32);
  if (planes != 1) return BmpFault::kPlanes;
  if (bitCount != 4 && bitCount != 8 && bitCount != 24) return BmpFault::kBitCount;
  if (compression != 0) return BmpFault::kCompressed;
  // 32768 on a side keeps stride * height far below 2^31 checks' reach.
  if (width <= 0 || width > 32768) return BmpFault::kWidth;
  if (height == 0 || height < -32768 || height > 32768) return BmpFault::kHeight;

  uint64_t palette = 0;
  if (bitCount <= 8) {
    const uint64_t maxEntries = uint64_t(1) << bitCount;
    if (clrUsed > maxEntries) return BmpFault::kPaletteTooLarge;
    palette = clrUsed ? clrUsed : maxEntries;
  }
  const uint64_t paletteOffset = 14 + infoSize;
  if (paletteOffset + palette * 4 > bitsOffset) return BmpFault::kPaletteOverlaps;
  const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  const uint64_t bitsSize = stride * rows;
  if (bitsOffset > size || bitsSize > size - bitsOffset) return BmpFault::kPixelsPastEnd;

  out.width = width;
  out.height = height;
  out.bitCount = bitCount;
  out.paletteEntries = static_cast<uint32_t>(palette);
  out.infoOffset = 14;
  out.paletteOffset = static_cast<size_t>(paletteOffset);
  out.bitsOffset = static_cast<size_t>(bitsOffset);
  out.bitsSize = static_cast<size_t>(bitsSize);
  return BmpFault::kNone;
}

}  // namespace dariza
