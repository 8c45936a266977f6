// Locating the resource library's configuration bundle; see ResBundleLayout.h.
#include "core/ResBundleLayout.h"

#include <cstring>

#include "core/Bytes.h"

namespace dariza {

size_t ResBundleEnd(const uint8_t* file, size_t size) {
  // The PE security directory (entry 4 of the optional header's data
  // directories) holds a file offset and a size, not an RVA.
  if (!file || size < 0x40 || file[0] != 'M' || file[1] != 'Z') return size;
  const uint64_t pe = GetLe32(file + 0x3C);
  if (pe + 24 + 2 > size || std::memcmp(file + pe, "PE\0\0", 4) != 0) return size;
  const uint64_t optional = pe + 24;
  const uint16_t magic = GetLe16(file + optional);
  const uint64_t countAt = optional + (magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0);
  if (countAt == optional || countAt + 4 > size || GetLe32(file + countAt) < 5) return size;
  const uint64_t entry = countAt + 4 + 4 * 8;
  if (entry + 8 > size) return size;
  const uint64_t table = GetLe32(file + entry);
  const uint64_t tableSize = GetLe32(file + entry + 4);
  if (tableSize == 0 || table > size || table + tableSize != size) return size;
  // The signer pads the file to a multiple of 8 with zeros before the
  // table; the bundle's footer ends in its mark, never in a zero.
  uint64_t end = table;
  for (int i = 0; i < 7 && end > 0 && file[end - 1] == 0; ++i) --end;
  return static_cast<size_t>(end);
}

bool LocateResBundle(const uint8_t* file, size_t size, ResBundleSpans& out) {
  size = ResBundleEnd(file, size);
  if (!file || size < kResBundleFooterSize) return false;
  const uint8_t* footer = file + size - kResBundleFooterSize;
  if (std::memcmp(footer + 8, kResBundleMagic, sizeof kResBundleMagic) != 0) return false;
  const uint64_t textLen = GetLe32(footer);
  const uint64_t count = GetLe32(footer + 4);
  if (textLen > kResBundleMaxBlock || count > kResBundleMaxImages) return false;

  const uint64_t avail = size - kResBundleFooterSize;  // bytes ahead of the footer
  const uint64_t tableSize = count * 8;
  if (tableSize > avail) return false;
  const uint8_t* table = footer - tableSize;

  // Sum the blocks the table describes before touching any of them.
  uint64_t body = kResBundleHeaderSize + textLen;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t nameLen = GetLe32(table + 8 * i);
    const uint64_t bmpLen = GetLe32(table + 8 * i + 4);
    if (nameLen == 0 || nameLen > kResBundleMaxNameLength || bmpLen > kResBundleMaxBlock) return false;
    body += nameLen + 1 + bmpLen;
    if (body > kResBundleMaxBlock) return false;
  }
  if (body > avail - tableSize) return false;

  const uint64_t begin = avail - tableSize - body;
  const uint8_t* p = file + begin;
  // The sizes must lead exactly back to the leading mark.
  if (std::memcmp(p, kResBundleMagic, sizeof kResBundleMagic) != 0) return false;
  ResBundleSpans b;
  b.start = static_cast<size_t>(begin);
  b.text = reinterpret_cast<const char*>(p + kResBundleHeaderSize);
  b.textSize = static_cast<size_t>(textLen);
  b.imageCount = static_cast<uint32_t>(count);
  b.table = table;
  b.images = p + kResBundleHeaderSize + textLen;
  // Each name holds no zero byte and ends in one.
  const uint8_t* at = b.images;
  for (uint32_t i = 0; i < b.imageCount; ++i) {
    const size_t nameLen = GetLe32(table + 8 * i);
    if (std::memchr(at, 0, nameLen) != nullptr || at[nameLen] != 0) return false;
    at += nameLen + 1 + GetLe32(table + 8 * i + 4);
  }
  out = b;
  return true;
}

bool ResImageWalk::Next(ResImageSpan& image) {
  if (index_ >= bundle_.imageCount) return false;
  image.name = reinterpret_cast<const char*>(at_);
  image.nameSize = GetLe32(bundle_.table + 8 * index_);
  image.bmp = at_ + image.nameSize + 1;
  image.bmpSize = GetLe32(bundle_.table + 8 * index_ + 4);
  at_ = image.bmp + image.bmpSize;
  ++index_;
  return true;
}

}  // namespace dariza
