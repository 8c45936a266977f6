// Icon files (.ico) read for the installer's icon, and the icon group
// (RT_GROUP_ICON) that lists their images by RT_ICON resource ID.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

// The largest image an icon directory can describe (its size byte 0 means 256).
constexpr uint32_t kMaxIconSide = 256;

struct IconImage {
  // As the file's directory gives them; a width or height of 0 stands for 256.
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint8_t reserved = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  // From the image itself.
  uint32_t pixelWidth = 0;
  uint32_t pixelHeight = 0;
  bool png = false;
  std::vector<uint8_t> data;  // a bitmap (header, colours, masks) or a PNG file, byte for byte
};

// "" when `bytes` is an icon file with at least one image, each a bitmap or
// a PNG of at most 256x256 pixels whose size its directory entry gives.
std::string ParseIcoFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>& out);

struct IconGroupEntry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t bytes = 0;  // the size of the RT_ICON resource
  uint16_t id = 0;     // the RT_ICON resource's ID

  uint32_t Width() const { return width ? width : kMaxIconSide; }
  uint32_t Height() const { return height ? height : kMaxIconSide; }
};

// The group resource: the file's directory with each image's offset
// replaced by its RT_ICON ID.
std::vector<uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids);
std::string DecodeIconGroup(const uint8_t* data, size_t size, std::vector<IconGroupEntry>& out);

}  // namespace dariza::pack
