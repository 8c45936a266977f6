// The rebuild of an image around a new resource section.
#include "pe/ResourceSection.h"

#include <algorithm>
#include <array>

#include "core/Bytes.h"
#include "host/PackError.h"
#include "pe/ByteWriter.h"

namespace dariza::pack {

namespace {

constexpr uint32_t kResourceCharacteristics = 0x40000040;  // initialised data, readable
constexpr uint32_t kRelocBlockHeader = 8;                   // a block's page RVA and its size

using SectionHeader = std::array<uint8_t, kSectionHeaderSize>;

std::string Num(uint64_t v) { return std::to_string(v); }
uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }
bool PowerOfTwo(uint32_t v) { return v && (v & (v - 1)) == 0; }

// Whether every absolute address the base relocations patch lies below `limit`.
bool RelocationsBelow(const uint8_t* f, const PeLayout& pe, DataDirectory rel, uint32_t limit) {
  if (rel.size == 0) return true;
  size_t at = 0;
  if (!pe.RvaToOffset(rel.rva, rel.size, at)) return false;
  for (uint64_t pos = 0; pos + kRelocBlockHeader <= rel.size;) {
    const uint32_t page = GetLe32(f + at + pos);
    const uint32_t block = GetLe32(f + at + pos + 4);
    if (block < kRelocBlockHeader || pos + block > rel.size) return false;
    for (uint32_t e = kRelocBlockHeader; e + 2 <= block; e += 2) {
      const uint16_t entry = GetLe16(f + at + pos + e);
      if ((entry >> 12) != 0 && uint64_t(page) + (entry & 0xFFF) + 8 > limit) return false;
    }
    pos += block;
  }
  return true;
}

// Whether the resource section `r` and what follows it can be laid out
// anew: only the base relocations follow, nothing but their own directory
// entry points at them or past the resource section, no relocation patches
// an address there, and the raw data lie in the order of the addresses.
bool CanRebuildFrom(const uint8_t* f, const PeLayout& pe, size_t r) {
  const PeSection& rs = pe.sections[r];
  const DataDirectory rel = pe.Directory(kDirBaseReloc);
  if (rs.rawSize == 0) return false;
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const PeSection& s = pe.sections[i];
    if (i < r && s.rawSize && uint64_t(s.rawPointer) + s.rawSize > rs.rawPointer) return false;
    if (i > r) {
      const bool holdsRelocations = rel.rva >= s.virtualAddress && rel.size &&
                                    uint64_t(rel.rva) + rel.size <= uint64_t(s.virtualAddress) + s.Span();
      if (i != r + 1 || !holdsRelocations) return false;
      if (s.rawSize && s.rawPointer < uint64_t(rs.rawPointer) + rs.rawSize) return false;
    }
  }
  for (unsigned d = 0; d < pe.DirectoryCount(); ++d) {
    if (d == kDirResource || d == kDirSecurity || d == kDirBaseReloc) continue;
    const DataDirectory dir = pe.Directory(d);
    if (dir.rva != 0 && uint64_t(dir.rva) + dir.size > rs.virtualAddress) return false;
  }
  const DataDirectory debug = pe.Directory(kDirDebug);
  if (debug.size) {
    size_t at = 0;
    if (!pe.RvaToOffset(debug.rva, debug.size, at)) return false;
    for (uint32_t e = 0; e + kDebugEntrySize <= debug.size; e += kDebugEntrySize) {
      const uint64_t size = GetLe32(f + at + e + kDebugSizeOfData);
      const uint32_t address = GetLe32(f + at + e + kDebugAddressOfRawData);
      const uint32_t pointer = GetLe32(f + at + e + kDebugPointerToRawData);
      if ((address && address + size > rs.virtualAddress) || (pointer && pointer + size > rs.rawPointer)) return false;
    }
  }
  return RelocationsBelow(f, pe, rel, rs.virtualAddress);
}

SectionHeader HeaderAt(const uint8_t* f, const PeLayout& pe, size_t i) {
  SectionHeader h;
  std::copy(f + pe.sectionTable + kSectionHeaderSize * i, f + pe.sectionTable + kSectionHeaderSize * (i + 1),
            h.begin());
  return h;
}

void SetPlace(SectionHeader& h, const PeSection& s) {
  PutLe32(h.data() + kSectionVirtualSize, s.virtualSize);
  PutLe32(h.data() + kSectionVirtualAddress, s.virtualAddress);
  PutLe32(h.data() + kSectionSizeOfRawData, s.rawSize);
  PutLe32(h.data() + kSectionPointerToRawData, s.rawPointer);
}

void Pad(std::vector<uint8_t>& v, uint32_t alignment) { v.resize(size_t(AlignUp(v.size(), alignment)), 0); }

}  // namespace

std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image, const std::vector<Resource>& resources) {
  PeLayout pe;
  std::string why = ReadPeLayout(image.data(), image.size(), pe);
  if (!why.empty()) throw PackError(why);
  const uint8_t* f = image.data();
  if (!PowerOfTwo(pe.sectionAlignment) || pe.sectionAlignment < 0x1000 || !PowerOfTwo(pe.fileAlignment) ||
      pe.fileAlignment < 0x200 || pe.fileAlignment > pe.sectionAlignment)
    throw PackError("section alignment " + Num(pe.sectionAlignment) + " and file alignment " + Num(pe.fileAlignment) +
                    " are not ones the resource rebuild supports");
  if (pe.rawEnd != image.size())
    throw PackError(Num(image.size() - pe.rawEnd) + " bytes follow the image's last section (a symbol table or " +
                    "appended data); the resources can only be rebuilt in a bare image");
  if (GetLe32(f + pe.coff + kCoffPointerToSymbolTable) != 0) throw PackError("the image carries a COFF symbol table");
  const DataDirectory cert = pe.Directory(kDirSecurity);
  if (cert.rva || cert.size) throw PackError("the image is signed; its resources cannot change");
  if (pe.DirectoryCount() <= kDirResource) throw PackError("the image has no resource directory entry");
  if (pe.sections.empty()) throw PackError("the image has no sections");
  for (size_t i = 1; i < pe.sections.size(); ++i)
    if (pe.sections[i].virtualAddress <= pe.sections[i - 1].virtualAddress)
      throw PackError("the image's sections are not in address order");

  const DataDirectory res = pe.Directory(kDirResource);
  size_t r = pe.sections.size();
  for (size_t i = 0; i < pe.sections.size(); ++i)
    if (res.rva != 0 && pe.sections[i].virtualAddress == res.rva) r = i;
  const bool rebuild = r < pe.sections.size() && CanRebuildFrom(f, pe, r);

  std::vector<PeSection> sections;
  std::vector<SectionHeader> headers;
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    sections.push_back(pe.sections[i]);
    headers.push_back(HeaderAt(f, pe, i));
  }
  std::vector<uint8_t> out;
  DataDirectory rel = pe.Directory(kDirBaseReloc);
  PeSection rs;
  SectionHeader rh{};
  int64_t initialisedDelta = 0;
  if (rebuild) {
    rs = sections[r];
    rh = headers[r];
    initialisedDelta -= rs.rawSize;
    sections.erase(sections.begin() + long(r));
    headers.erase(headers.begin() + long(r));
    out.assign(f, f + rs.rawPointer);
    uint64_t address = rs.virtualAddress;
    for (size_t i = r; i < sections.size(); ++i) {
      PeSection& s = sections[i];
      const uint32_t oldAddress = s.virtualAddress;
      const uint32_t oldPointer = s.rawPointer;
      s.virtualAddress = uint32_t(address);
      s.rawPointer = s.rawSize ? uint32_t(out.size()) : 0;
      out.insert(out.end(), f + oldPointer, f + oldPointer + s.rawSize);
      Pad(out, pe.fileAlignment);
      if (rel.rva >= oldAddress && rel.rva < oldAddress + uint64_t(s.Span()))
        rel.rva = rel.rva - oldAddress + s.virtualAddress;
      SetPlace(headers[i], s);
      address = AlignUp(uint64_t(s.virtualAddress) + s.Span(), pe.sectionAlignment);
    }
    rs.virtualAddress = uint32_t(address);
  } else {
    const size_t tableEnd = pe.sectionTable + kSectionHeaderSize * (sections.size() + 1);
    uint64_t firstData = pe.sizeOfHeaders;
    for (const PeSection& s : sections)
      if (s.rawSize && s.rawPointer < firstData) firstData = s.rawPointer;
    if (tableEnd > firstData || sections.size() >= 0xFFFF)
      throw PackError("the image's headers have no room for another section header");
    for (size_t i = tableEnd - kSectionHeaderSize; i < tableEnd; ++i)
      if (f[i] != 0) throw PackError("the image's headers have no room for another section header");
    out = image;
    Pad(out, pe.fileAlignment);
    const PeSection& last = sections.back();
    rs.name = ".rsrc";
    rs.characteristics = kResourceCharacteristics;
    rs.virtualAddress = uint32_t(AlignUp(uint64_t(last.virtualAddress) + last.Span(), pe.sectionAlignment));
    std::copy(rs.name.begin(), rs.name.end(), rh.begin());
    PutLe32(rh.data() + kSectionCharacteristics, rs.characteristics);
  }
  const std::vector<uint8_t> content = BuildResourceSection(resources, rs.virtualAddress);
  if (uint64_t(rs.virtualAddress) + AlignUp(content.size(), pe.sectionAlignment) > 0xFFFFFFFFu)
    throw PackError("the image would pass 4 GiB");
  rs.virtualSize = uint32_t(content.size());
  rs.rawSize = uint32_t(AlignUp(content.size(), pe.fileAlignment));
  rs.rawPointer = uint32_t(out.size());
  out.insert(out.end(), content.begin(), content.end());
  Pad(out, pe.fileAlignment);
  SetPlace(rh, rs);
  sections.push_back(rs);
  headers.push_back(rh);
  initialisedDelta += rs.rawSize;

  uint8_t* o = out.data();
  for (size_t i = 0; i < headers.size(); ++i)
    std::copy(headers[i].begin(), headers[i].end(), o + pe.sectionTable + kSectionHeaderSize * i);
  PutLe16(o + pe.coff + kCoffNumberOfSections, uint16_t(headers.size()));
  PutLe32(o + pe.DirectoryPos(kDirResource), rs.virtualAddress);
  PutLe32(o + pe.DirectoryPos(kDirResource) + 4, rs.virtualSize);
  if (pe.DirectoryCount() > kDirBaseReloc) PutLe32(o + pe.DirectoryPos(kDirBaseReloc), rel.rva);
  PutLe32(o + pe.optional + kOptSizeOfImage,
          uint32_t(AlignUp(uint64_t(rs.virtualAddress) + rs.virtualSize, pe.sectionAlignment)));
  const int64_t initialised = int64_t(GetLe32(f + pe.optional + kOptSizeOfInitializedData)) + initialisedDelta;
  PutLe32(o + pe.optional + kOptSizeOfInitializedData,
          uint32_t(std::clamp<int64_t>(initialised, 0, int64_t(0xFFFFFFFFu))));
  PutLe32(o + pe.optional + kOptCheckSum, PeChecksum(o, out.size(), pe.optional + kOptCheckSum));
  return out;
}

}  // namespace dariza::pack
