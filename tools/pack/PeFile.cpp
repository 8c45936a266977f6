// The builder's summary of a PE file, from its layout.
#include "PeFile.h"

#include "PeImage.h"
#include "core/Bytes.h"

namespace dariza::pack {

std::string ParsePe(const uint8_t* data, size_t size, PeInfo& out) {
  PeLayout l;
  std::string why = ReadPeLayout(data, size, l);
  if (!why.empty()) return why;
  PeInfo info;
  info.machine = GetLe16(data + l.coff);
  info.isDll = (GetLe16(data + l.coff + 18) & 0x2000) != 0;
  if (l.directoryCount > kDirSecurity) {
    info.securityEntryPos = l.DirectoryPos(kDirSecurity);
    info.securityOffset = GetLe32(data + info.securityEntryPos);
    info.securitySize = GetLe32(data + info.securityEntryPos + 4);
  }
  info.imageEnd = l.rawEnd;
  out = info;
  return "";
}

}  // namespace dariza::pack
