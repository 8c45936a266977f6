// The resources of a PE image as a flat list (type, name, language, data),
// read from the image's resource directory tree and laid out again as the
// contents of a resource section.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe/PeImage.h"

namespace dariza::pack {

constexpr uint16_t kRtIcon = 3;
constexpr uint16_t kRtGroupIcon = 14;
constexpr uint16_t kRtVersion = 16;
constexpr uint16_t kRtManifest = 24;
constexpr uint16_t kLangEnglishUs = 0x0409;

// A resource's type or name: a 16-bit ID, or a UTF-16 string.
struct ResKey {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;

  static ResKey Id(uint16_t v) {
    ResKey k;
    k.id = v;
    return k;
  }
  bool IsId(uint16_t v) const { return !named && id == v; }
  bool operator==(const ResKey& o) const { return named == o.named && id == o.id && name == o.name; }
  bool operator!=(const ResKey& o) const { return !(*this == o); }
};

// The order of a directory table: named entries first, by name without
// regard to ASCII letter case, then IDs in ascending order.
bool ResKeyLess(const ResKey& a, const ResKey& b);
std::string ResKeyText(const ResKey& k);  // "#3" or the name

struct Resource {
  ResKey type;
  ResKey name;
  uint16_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// Reads every resource of the image: "" when the tree is well-formed (or
// there is none), else the fault. Checks every offset against the
// directory's size, that the tree has the three levels Windows reads, that
// no table is reached twice, that IDs ascend, and that each data block lies
// in a section's raw data.
std::string ReadResources(const uint8_t* file, size_t size, const PeLayout& pe, std::vector<Resource>& out);

// The contents of a resource section that starts at `rva`: the directory
// tables, the name strings, the data entries, then the data (each block
// 8-byte aligned). The same resources give the same bytes in any order.
// Throws PackError when two resources share type, name and language.
std::vector<uint8_t> BuildResourceSection(std::vector<Resource> resources, uint32_t rva);

}  // namespace dariza::pack
