// PE layout reading; every field is taken from bytes and checked against
// the file's size before it is used.
#include "pe/PeImage.h"

#include <algorithm>

#include "core/Bytes.h"

namespace dariza::pack {

bool PeLayout::RvaToOffset(uint64_t rva, uint64_t size, size_t& offset) const {
  for (const PeSection& s : sections) {
    if (rva < s.virtualAddress || rva - s.virtualAddress >= s.Readable()) continue;
    const uint64_t into = rva - s.virtualAddress;
    const uint64_t at = uint64_t(s.rawPointer) + into;
    if (size > s.Readable() - into || at + size > fileSize) return false;
    offset = size_t(at);
    return true;
  }
  return false;
}

std::string ReadPeLayout(const uint8_t* data, size_t size, PeLayout& out) {
  if (size < kDosHeaderSize || data[0] != 'M' || data[1] != 'Z') return "not a PE file (no \"MZ\" header)";
  const uint64_t pe = GetLe32(data + kDosPeOffsetField);
  if (pe + kPeSignatureSize + kCoffHeaderSize > size || data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] ||
      data[pe + 3])
    return "not a PE file (no \"PE\" signature)";
  PeLayout l;
  l.fileSize = size;
  l.coff = size_t(pe + kPeSignatureSize);
  l.machine = GetLe16(data + l.coff + kCoffMachine);
  l.characteristics = GetLe16(data + l.coff + kCoffCharacteristics);
  const uint16_t sectionCount = GetLe16(data + l.coff + kCoffNumberOfSections);
  l.optionalSize = GetLe16(data + l.coff + kCoffSizeOfOptionalHeader);
  l.optional = l.coff + kCoffHeaderSize;
  if (l.optional + l.optionalSize > size) return "PE optional header runs past the end of the file";
  if (l.optionalSize < 2) return "PE optional header too short";
  l.magic = GetLe16(data + l.optional);
  size_t dirsAt;
  if (l.magic == kMagicPe32)
    dirsAt = kOptDirectoriesPe32;
  else if (l.magic == kMagicPe32Plus)
    dirsAt = kOptDirectoriesPe32Plus;
  else
    return "unknown PE optional header magic";
  if (l.optionalSize < dirsAt) return "PE optional header too short";
  // NumberOfRvaAndSizes, bounded as the loader bounds it: by the 16
  // directories defined and by the optional header's size.
  const uint32_t count = GetLe32(data + l.optional + dirsAt - 4);
  const size_t room = (l.optionalSize - dirsAt) / kDirectoryEntrySize;
  l.directories = l.optional + dirsAt;
  const size_t directoryCount = std::min<size_t>({count, kMaxDirectories, room});
  for (unsigned i = 0; i < directoryCount; ++i)
    l.directory.push_back({GetLe32(data + l.DirectoryPos(i)), GetLe32(data + l.DirectoryPos(i) + 4)});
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
    for (size_t c = 0; c < kSectionNameSize && h[c]; ++c) s.name += char(h[c]);
    s.virtualSize = GetLe32(h + kSectionVirtualSize);
    s.virtualAddress = GetLe32(h + kSectionVirtualAddress);
    s.rawSize = GetLe32(h + kSectionSizeOfRawData);
    s.rawPointer = GetLe32(h + kSectionPointerToRawData);
    s.characteristics = GetLe32(h + kSectionCharacteristics);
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
