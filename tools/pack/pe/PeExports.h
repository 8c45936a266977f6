// The names a PE image exports, read through its export directory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/PeImage.h"

namespace dariza::pack {

// The names the export directory of the image `pe` was read from exports;
// each name must map to a function the directory holds. Empty when sound,
// else the fault.
std::string ReadExportNames(const uint8_t* data, size_t size, const PeLayout& pe, std::vector<std::string>& names);

}  // namespace dariza::pack
