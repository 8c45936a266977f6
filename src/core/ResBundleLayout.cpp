// Locating the resource library's configuration bundle; see ResBundleLayout.h.
#include "core/ResBundleLayout.h"

#include <cstring>

#include "core/Bytes.h"

namespace dariza {

bool LocateResBundle(const uint8_t* file, size_t size, ResBundleSpans& out) {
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
