// Encoding and decoding of the resource library's configuration block, and
// the .bmp checks that both the builder and the library apply to its images.
#include "core/ResBundle.h"
#include "core/Bytes.h"

#include <cstring>
#include <stdexcept>

namespace dariza {

namespace {

uint32_t Get32(const uint8_t* p) { return GetLe32(p); }
uint16_t Get16(const uint8_t* p) { return GetLe16(p); }

constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

}  // namespace

std::vector<uint8_t> EncodeResBundle(const ResBundle& b) {
  if (b.images.size() > kResBundleMaxImages) throw std::invalid_argument("too many images in the resource bundle");
  uint64_t total = kResBundleHeaderSize + uint64_t(b.text.size()) + kResBundleFooterSize;
  for (const ResImageData& img : b.images) {
    if (img.name.empty() || img.name.size() > kResBundleMaxNameLength)
      throw std::invalid_argument("image name must have 1 to 255 bytes: '" + img.name + "'");
    if (img.name.find('\0') != std::string::npos) throw std::invalid_argument("image name holds a zero byte");
    total += img.name.size() + 1 + uint64_t(img.bmp.size()) + 8;
  }
  if (total > kMaxBlock) throw std::invalid_argument("resource bundle larger than 2 GiB");

  std::vector<uint8_t> out(static_cast<size_t>(total));
  size_t at = 0;
  auto put = [&](const void* data, size_t n) {
    if (n) std::memcpy(out.data() + at, data, n);
    at += n;
  };
  auto put32 = [&](uint32_t x) {
    const uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
    put(b, 4);
  };
  put(kResBundleMagic, sizeof kResBundleMagic);
  put(b.text.data(), b.text.size());
  for (const ResImageData& img : b.images) {
    put(img.name.data(), img.name.size());
    const uint8_t zero = 0;
    put(&zero, 1);
    put(img.bmp.data(), img.bmp.size());
  }
  for (const ResImageData& img : b.images) {
    put32(uint32_t(img.name.size()));
    put32(uint32_t(img.bmp.size()));
  }
  put32(uint32_t(b.text.size()));
  put32(uint32_t(b.images.size()));
  put(kResBundleMagic, sizeof kResBundleMagic);
  return out;
}

bool FindResBundle(const uint8_t* file, size_t size, ResBundle& out, size_t& start) {
  if (!file || size < kResBundleFooterSize) return false;
  const uint8_t* footer = file + size - kResBundleFooterSize;
  if (std::memcmp(footer + 8, kResBundleMagic, sizeof kResBundleMagic) != 0) return false;
  const uint64_t textLen = Get32(footer);
  const uint64_t count = Get32(footer + 4);
  if (textLen > kMaxBlock || count > kResBundleMaxImages) return false;

  const uint64_t avail = size - kResBundleFooterSize;  // bytes ahead of the footer
  const uint64_t tableSize = count * 8;
  if (tableSize > avail) return false;
  const uint8_t* table = footer - tableSize;

  // Sum the blocks the table describes before touching any of them.
  uint64_t body = kResBundleHeaderSize + textLen;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t nameLen = Get32(table + 8 * i);
    const uint64_t bmpLen = Get32(table + 8 * i + 4);
    if (nameLen == 0 || nameLen > kResBundleMaxNameLength || bmpLen > kMaxBlock) return false;
    body += nameLen + 1 + bmpLen;
    if (body > kMaxBlock) return false;
  }
  if (body > avail - tableSize) return false;

  const uint64_t begin = avail - tableSize - body;
  const uint8_t* p = file + begin;
  // The sizes must lead exactly back to the leading mark.
  if (std::memcmp(p, kResBundleMagic, sizeof kResBundleMagic) != 0) return false;
  p += kResBundleHeaderSize;
  ResBundle b;
  b.text.assign(reinterpret_cast<const char*>(p), size_t(textLen));
  p += textLen;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t nameLen = Get32(table + 8 * i);
    const size_t bmpLen = Get32(table + 8 * i + 4);
    ResImageData img;
    img.name.assign(reinterpret_cast<const char*>(p), nameLen);
    if (img.name.find('\0') != std::string::npos || p[nameLen] != 0) return false;
    p += nameLen + 1;
    img.bmp.assign(p, p + bmpLen);
    p += bmpLen;
    b.images.push_back(std::move(img));
  }
  out = std::move(b);
  start = size_t(begin);
  return true;
}

bool DecodeResBundle(const uint8_t* file, size_t size, ResBundle& out) {
  size_t start = 0;
  return FindResBundle(file, size, out, start);
}

std::string CheckBmp(const uint8_t* bmp, size_t size, BmpLayout& out) {
  if (!bmp || size < 14 + 40) return "too short for a .bmp file";
  if (bmp[0] != 'B' || bmp[1] != 'M') return "not a .bmp file (no \"BM\" signature)";
  const uint64_t bitsOffset = Get32(bmp + 10);
  const uint64_t infoSize = Get32(bmp + 14);
  if (infoSize != 40 && infoSize != 108 && infoSize != 124)
    return "unsupported bitmap header size " + std::to_string(infoSize);
  if (14 + infoSize > size) return "bitmap header runs past the end of the file";
  const uint8_t* info = bmp + 14;
  const int32_t width = int32_t(Get32(info + 4));
  const int32_t height = int32_t(Get32(info + 8));
  const uint16_t planes = Get16(info + 12);
  const uint16_t bitCount = Get16(info + 14);
  const uint32_t compression = Get32(info + 16);
  const uint64_t clrUsed = Get32(info + 32);
  if (planes != 1) return "bitmap planes must be 1";
  if (bitCount != 4 && bitCount != 8 && bitCount != 24)
    return "unsupported bit count " + std::to_string(bitCount) + " (4, 8 or 24 are served)";
  if (compression != 0) return "compressed bitmaps are not served (BI_RGB only)";
  // 32768 on a side keeps stride * height far below 2^31 checks' reach.
  if (width <= 0 || width > 32768) return "bitmap width out of range: " + std::to_string(width);
  if (height == 0 || height < -32768 || height > 32768) return "bitmap height out of range: " + std::to_string(height);

  uint64_t palette = 0;
  if (bitCount <= 8) {
    const uint64_t maxEntries = uint64_t(1) << bitCount;
    if (clrUsed > maxEntries) return "palette larger than the bit count allows";
    palette = clrUsed ? clrUsed : maxEntries;
  }
  const uint64_t paletteOffset = 14 + infoSize;
  if (paletteOffset + palette * 4 > bitsOffset) return "palette overlaps the pixel data";
  const uint64_t stride = (uint64_t(width) * bitCount + 31) / 32 * 4;
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  const uint64_t bitsSize = stride * rows;
  if (bitsOffset > size || bitsSize > size - bitsOffset) return "pixel data runs past the end of the file";

  out.width = width;
  out.height = height;
  out.bitCount = bitCount;
  out.paletteEntries = uint32_t(palette);
  out.infoOffset = 14;
  out.paletteOffset = size_t(paletteOffset);
  out.bitsOffset = size_t(bitsOffset);
  out.bitsSize = size_t(bitsSize);
  return "";
}

}  // namespace dariza
