// Encoding and decoding of the resource library's configuration block, and
// the .bmp checks that both the builder and the library apply to its images.
#include "core/ResBundle.h"
#include "core/Bytes.h"
#include "core/InstallError.h"

#include <cstring>

namespace dariza {

std::vector<uint8_t> EncodeResBundle(const ResBundle& b) {
  if (b.images.size() > kResBundleMaxImages) throw InvalidInput("too many images in the resource bundle");
  uint64_t total = kResBundleHeaderSize + uint64_t(b.text.size()) + kResBundleFooterSize;
  for (const ResImageData& img : b.images) {
    if (img.name.empty() || img.name.size() > kResBundleMaxNameLength)
      throw InvalidInput("image name must have 1 to 255 bytes: '" + img.name + "'");
    if (img.name.find('\0') != std::string::npos) throw InvalidInput("image name holds a zero byte");
    total += img.name.size() + 1 + uint64_t(img.bmp.size()) + 8;
  }
  if (total > kResBundleMaxBlock) throw InvalidInput("resource bundle larger than 2 GiB");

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
  ResBundleSpans spans;
  if (!LocateResBundle(file, size, spans)) return false;
  ResBundle b;
  b.text.assign(spans.text, spans.textSize);
  ResImageWalk walk(spans);
  for (ResImageSpan span; walk.Next(span);) {
    ResImageData img;
    img.name.assign(span.name, span.nameSize);
    img.bmp.assign(span.bmp, span.bmp + span.bmpSize);
    b.images.push_back(std::move(img));
  }
  out = std::move(b);
  start = spans.start;
  return true;
}

bool DecodeResBundle(const uint8_t* file, size_t size, ResBundle& out) {
  size_t start = 0;
  return FindResBundle(file, size, out, start);
}

std::string CheckBmp(const uint8_t* bmp, size_t size, BmpLayout& out) {
  const BmpFault fault = ReadBmpLayout(bmp, size, out);
  // The values a message names, read again from the header (present once
  // the fault is past the first two checks).
  auto field32 = [&](size_t at) { return std::to_string(int32_t(GetLe32(bmp + at))); };
  switch (fault) {
    case BmpFault::kNone:
      return "";
    case BmpFault::kTooShort:
      return "too short for a .bmp file";
    case BmpFault::kNoSignature:
      return "not a .bmp file (no \"BM\" signature)";
    case BmpFault::kHeaderSize:
      return "unsupported bitmap header size " + std::to_string(GetLe32(bmp + 14));
    case BmpFault::kHeaderPastEnd:
      return "bitmap header runs past the end of the file";
    case BmpFault::kPlanes:
      return "bitmap planes must be 1";
    case BmpFault::kBitCount:
      return "unsupported bit count " + std::to_string(GetLe16(bmp + 28)) + " (4, 8 or 24 are served)";
    case BmpFault::kCompressed:
      return "compressed bitmaps are not served (BI_RGB only)";
    case BmpFault::kWidth:
      return "bitmap width out of range: " + field32(18);
    case BmpFault::kHeight:
      return "bitmap height out of range: " + field32(22);
    case BmpFault::kPaletteTooLarge:
      return "palette larger than the bit count allows";
    case BmpFault::kPaletteOverlaps:
      return "palette overlaps the pixel data";
    case BmpFault::kPixelsPastEnd:
      return "pixel data runs past the end of the file";
  }
  return "not a usable .bmp file";
}

}  // namespace dariza
