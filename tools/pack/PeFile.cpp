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
    if (rawSize && rawPtr + rawSize > end) end = rawPtr + rawSize;
  }
  if (end > size) return "PE sections run past the end of the file";
  info.imageEnd = end;
  out = info;
  return "";
}

}  // namespace dariza::pack
