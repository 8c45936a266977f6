// PE layout reading; every field is taken from bytes and checked against
// the file's size before it is used.
#include "pe/PeImage.h"

#include <algorithm>

#include "core/Bytes.h"

namespace dariza::pack {

DataDirectory PeLayout::Directory(const uint8_t* file, unsigned index) const {
  DataDirectory d;
  if (index >= directoryCount) return d;
  d.rva = GetLe32(file + DirectoryPos(index));
  d.size = GetLe32(file + DirectoryPos(index) + 4);
  return d;
}

bool PeLayout::RvaToOffset(uint32_t rva, uint32_t size, size_t& offset) const {
  for (const PeSection& s : sections) {
    const uint64_t readable = s.virtualSize && s.virtualSize < s.rawSize ? s.virtualSize : s.rawSize;
    if (rva >= s.virtualAddress && uint64_t(rva) + size <= uint64_t(s.virtualAddress) + readable) {
      offset = size_t(s.rawPointer) + (rva - s.virtualAddress);
      return true;
    }
  }
  return false;
}

std::string ReadPeLayout(const uint8_t* data, size_t size, PeLayout& out) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return "not a PE file (no \"MZ\" header)";
  const uint64_t pe = GetLe32(data + 0x3C);
  if (pe + 24 > size || data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] || data[pe + 3])
    return "not a PE file (no \"PE\" signature)";
  PeLayout l;
  l.coff = size_t(pe + 4);
  const uint16_t sectionCount = GetLe16(data + l.coff + 2);
  l.optionalSize = GetLe16(data + l.coff + 16);
  l.optional = l.coff + 20;
  if (l.optional + l.optionalSize > size) return "PE optional header runs past the end of the file";
  if (l.optionalSize < 2) return "PE optional header too short";
  const uint16_t magic = GetLe16(data + l.optional);
  size_t dirsAt;
  if (magic == 0x10B)
    dirsAt = 96;
  else if (magic == 0x20B)
    dirsAt = 112;
  else
    return "unknown PE optional header magic";
  if (l.optionalSize < dirsAt) return "PE optional header too short";
  // NumberOfRvaAndSizes, bounded as the loader bounds it: by the 16
  // directories defined and by the optional header's size.
  const uint32_t count = GetLe32(data + l.optional + dirsAt - 4);
  const size_t room = (l.optionalSize - dirsAt) / 8;
  l.directories = l.optional + dirsAt;
  l.directoryCount = uint32_t(std::min<size_t>({count, 16, room}));
  l.sectionAlignment = GetLe32(data + l.optional + kOptSectionAlignment);
  l.fileAlignment = GetLe32(data + l.optional + kOptFileAlignment);
  l.sizeOfImage = GetLe32(data + l.optional + kOptSizeOfImage);
  l.sizeOfHeaders = GetLe32(data + l.optional + kOptSizeOfHeaders);
  l.sectionTable = l.optional + l.optionalSize;
  if (l.sectionTable + uint64_t(sectionCount) * kSectionHeaderSize > size)
    return "PE section table runs past the end of the file";
  l.rawEnd = l.sizeOfHeaders;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    const uint8_t* h = data + l.sectionTable + kSectionHeaderSize * i;
    PeSection s;
    for (size_t c = 0; c < 8 && h[c]; ++c) s.name += char(h[c]);
    s.virtualSize = GetLe32(h + 8);
    s.virtualAddress = GetLe32(h + 12);
    s.rawSize = GetLe32(h + 16);
    s.rawPointer = GetLe32(h + 20);
    s.characteristics = GetLe32(h + 36);
    if (s.rawSize && uint64_t(s.rawPointer) + s.rawSize > l.rawEnd) l.rawEnd = uint64_t(s.rawPointer) + s.rawSize;
    l.sections.push_back(s);
  }
  if (l.rawEnd > size) return "PE sections run past the end of the file";
  out = l;
  return "";
}

uint32_t PeChecksum(const uint8_t* data, size_t size, size_t checksumPos) {
  auto byte = [&](size_t i) -> uint32_t {
    return i >= size || (i >= checksumPos && i < checksumPos + 4) ? 0 : data[i];
  };
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum + size);
}

}  // namespace dariza::pack
