// The builder's summary of a PE file, from its layout.
#include "pe/PeFile.h"

#include "core/Bytes.h"
#include "pe/PeImage.h"

namespace dariza::pack {

namespace {
uint32_t Get32(const uint8_t* p) { return GetLe32(p); }
uint16_t Get16(const uint8_t* p) { return GetLe16(p); }
}  // namespace

std::string ParsePe(const uint8_t* data, size_t size, PeInfo& out) {
  PeLayout l;
  std::string why = ReadPeLayout(data, size, l);
  if (!why.empty()) return why;
  PeInfo info;
  info.machine = GetLe16(data + l.coff);
  info.isDll = (GetLe16(data + l.coff + 18) & 0x2000) != 0;
  info.pe32 = GetLe16(data + l.optional) == 0x10B;
  if (l.directoryCount > 0) {
    const DataDirectory exports = l.Directory(data, 0);
    info.exportRva = exports.rva;
    info.exportSize = exports.size;
  }
  if (l.directoryCount > kDirSecurity) {
    info.securityEntryPos = l.DirectoryPos(kDirSecurity);
    info.securityOffset = GetLe32(data + info.securityEntryPos);
    info.securitySize = GetLe32(data + info.securityEntryPos + 4);
  }
  for (const PeSection& sec : l.sections)
    info.sections.push_back({sec.virtualAddress, sec.virtualSize, sec.rawPointer, sec.rawSize});
  info.imageEnd = l.rawEnd;
  out = info;
  return "";
}

namespace {

// File offset of `rva` with `need` bytes readable there, inside one section's raw data.
bool RvaToOffset(const PeInfo& pe, size_t size, uint64_t rva, uint64_t need, uint64_t& off) {
  for (const PeInfo::Section& s : pe.sections) {
    const uint64_t span = s.rawSize < s.virtualSize || s.virtualSize == 0 ? s.rawSize : s.virtualSize;
    if (rva < s.rva || rva - s.rva >= span) continue;
    off = s.rawPtr + (rva - s.rva);
    return need <= span - (rva - s.rva) && off + need <= size;
  }
  return false;
}

}  // namespace

std::string ReadExportNames(const uint8_t* data, size_t size, const PeInfo& pe, std::vector<std::string>& names) {
  names.clear();
  if (pe.exportRva == 0) return "no export directory";
  uint64_t dir = 0;
  if (!RvaToOffset(pe, size, pe.exportRva, 40, dir)) return "export directory lies outside the sections";
  const uint64_t functions = Get32(data + dir + 20);
  const uint64_t count = Get32(data + dir + 24);
  if (count > 65536 || functions > 65536) return "export directory names too many entries";
  uint64_t funcs = 0, nameTable = 0, ordinals = 0;
  if (!RvaToOffset(pe, size, Get32(data + dir + 28), functions * 4, funcs) ||
      !RvaToOffset(pe, size, Get32(data + dir + 32), count * 4, nameTable) ||
      !RvaToOffset(pe, size, Get32(data + dir + 36), count * 2, ordinals))
    return "export tables lie outside the sections";
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t at = 0;
    if (!RvaToOffset(pe, size, Get32(data + nameTable + 4 * i), 1, at))
      return "an export name lies outside the sections";
    std::string name;
    while (at < size && data[at] != 0 && name.size() < 256) name += char(data[at++]);
    if (at >= size || data[at] != 0) return "an export name is not terminated";
    const uint64_t ordinal = Get16(data + ordinals + 2 * i);
    if (ordinal >= functions || Get32(data + funcs + 4 * ordinal) == 0) return "export '" + name + "' has no function";
    names.push_back(name);
  }
  return "";
}

}  // namespace dariza::pack
