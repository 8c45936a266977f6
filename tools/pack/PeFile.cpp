// PE header reading, every field taken from bytes and checked against the size.
#include "PeFile.h"
#include "core/Bytes.h"

namespace dariza::pack {

namespace {
uint32_t Get32(const uint8_t* p) { return GetLe32(p); }
uint16_t Get16(const uint8_t* p) { return GetLe16(p); }
}  // namespace

std::string ParsePe(const uint8_t* data, size_t size, PeInfo& out) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return "not a PE file (no \"MZ\" header)";
  const uint64_t pe = Get32(data + 0x3C);
  if (pe + 24 > size || data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] || data[pe + 3])
    return "not a PE file (no \"PE\" signature)";
  const uint8_t* coff = data + pe + 4;
  const uint16_t sections = Get16(coff + 2);
  const uint64_t optSize = Get16(coff + 16);
  const uint16_t characteristics = Get16(coff + 18);
  const uint64_t opt = pe + 24;
  if (opt + optSize > size || optSize < 2) return "PE optional header runs past the end of the file";
  const uint16_t magic = Get16(data + opt);
  uint64_t dirs;
  if (magic == 0x10B)
    dirs = 96;
  else if (magic == 0x20B)
    dirs = 112;
  else
    return "unknown PE optional header magic";
  if (optSize < dirs) return "PE optional header too short";
  const uint64_t count = Get32(data + opt + dirs - 4);  // NumberOfRvaAndSizes
  PeInfo info;
  info.machine = Get16(coff);
  info.isDll = (characteristics & 0x2000) != 0;
  info.pe32 = magic == 0x10B;
  if (count > 0 && dirs + 8 <= optSize) {
    info.exportRva = Get32(data + opt + dirs);
    info.exportSize = Get32(data + opt + dirs + 4);
  }
  if (count > 4 && dirs + 5 * 8 <= optSize) {
    info.securityEntryPos = size_t(opt + dirs + 4 * 8);
    info.securityOffset = Get32(data + info.securityEntryPos);
    info.securitySize = Get32(data + info.securityEntryPos + 4);
  }
  const uint64_t table = opt + optSize;
  if (table + uint64_t(sections) * 40 > size) return "PE section table runs past the end of the file";
  uint64_t end = Get32(data + opt + 60);  // SizeOfHeaders
  for (uint16_t i = 0; i < sections; ++i) {
    const uint8_t* s = data + table + 40u * i;
    const uint64_t rawSize = Get32(s + 16);
    const uint64_t rawPtr = Get32(s + 20);
    info.sections.push_back({Get32(s + 12), Get32(s + 8), uint32_t(rawPtr), uint32_t(rawSize)});
    if (rawSize && rawPtr + rawSize > end) end = rawPtr + rawSize;
  }
  if (end > size) return "PE sections run past the end of the file";
  info.imageEnd = end;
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
