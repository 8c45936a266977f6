// The export directory's tables, each bounded through the image's sections.
#include "pe/PeExports.h"

#include "core/Bytes.h"

namespace dariza::pack {

std::string ReadExportNames(const uint8_t* data, size_t size, const PeLayout& pe, std::vector<std::string>& names) {
  names.clear();
  const DataDirectory exports = pe.Directory(kDirExport);
  if (exports.rva == 0) return "no export directory";
  size_t dir = 0;
  if (!pe.RvaToOffset(exports.rva, kExportDirectorySize, dir)) return "export directory lies outside the sections";
  const uint64_t functions = GetLe32(data + dir + kExportNumberOfFunctions);
  const uint64_t count = GetLe32(data + dir + kExportNumberOfNames);
  if (count > 65536 || functions > 65536) return "export directory names too many entries";
  size_t funcs = 0, nameTable = 0, ordinals = 0;
  if (!pe.RvaToOffset(GetLe32(data + dir + kExportAddressOfFunctions), functions * 4, funcs) ||
      !pe.RvaToOffset(GetLe32(data + dir + kExportAddressOfNames), count * 4, nameTable) ||
      !pe.RvaToOffset(GetLe32(data + dir + kExportAddressOfNameOrdinals), count * 2, ordinals))
    return "export tables lie outside the sections";
  for (uint64_t i = 0; i < count; ++i) {
    size_t at = 0;
    if (!pe.RvaToOffset(GetLe32(data + nameTable + 4 * i), 1, at)) return "an export name lies outside the sections";
    std::string name;
    while (at < size && data[at] != 0 && name.size() < 256) name += char(data[at++]);
    if (at >= size || data[at] != 0) return "an export name is not terminated";
    const uint64_t ordinal = GetLe16(data + ordinals + 2 * i);
    if (ordinal >= functions || GetLe32(data + funcs + 4 * ordinal) == 0) return "export '" + name + "' has no function";
    names.push_back(name);
  }
  return "";
}

}  // namespace dariza::pack
