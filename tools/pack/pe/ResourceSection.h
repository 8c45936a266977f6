// Giving a PE image a new resource section: laid out as the image's last
// section, with the section table, the data directories, SizeOfImage,
// SizeOfInitializedData and the checksum made to agree with it, and every
// other header field and section byte kept.
#pragma once
#include <cstdint>
#include <vector>

#include "pe/PeResources.h"

namespace dariza::pack {

// The old resource section is taken out when nothing but the base
// relocations follows it (they are moved up, as their contents do not
// depend on their own address); otherwise it stays where it is, unused, and
// the new one is added after the last section. Throws PackError when the
// image cannot take the change (bytes after its sections, a certificate
// table, no room for another section header, an unusual alignment).
std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image, const std::vector<Resource>& resources);

}  // namespace dariza::pack
