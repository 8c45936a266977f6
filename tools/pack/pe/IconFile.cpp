// Icon file and icon group decoding; every size is checked against the bytes.
#include "pe/IconFile.h"

#include <cstring>

#include "core/Bytes.h"
#include "pe/ByteWriter.h"

namespace dariza::pack {

namespace {

constexpr size_t kIconDirEntry = 16;
constexpr size_t kGroupEntry = 14;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string Num(uint64_t v) { return std::to_string(v); }
uint32_t GetBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The image's own size and kind: "" or why it is neither a PNG nor an icon bitmap.
std::string ReadImage(IconImage& img) {
  const std::vector<uint8_t>& d = img.data;
  if (d.size() >= 8 && std::memcmp(d.data(), kPngSignature, 8) == 0) {
    if (d.size() < 33 || GetBe32(d.data() + 8) != 13 || std::memcmp(d.data() + 12, "IHDR", 4) != 0)
      return "a PNG without its IHDR header";
    img.png = true;
    img.pixelWidth = GetBe32(d.data() + 16);
    img.pixelHeight = GetBe32(d.data() + 20);
    return "";
  }
  if (d.size() < 40) return "neither a PNG nor a bitmap";
  const uint32_t headerSize = GetLe32(d.data());
  if (headerSize < 40 || headerSize > d.size()) return "neither a PNG nor a bitmap";
  const int32_t width = GetLe32s(d.data() + 4);
  const int32_t height = GetLe32s(d.data() + 8);
  const uint16_t planes = GetLe16(d.data() + 12);
  const uint16_t bits = GetLe16(d.data() + 14);
  const uint32_t compression = GetLe32(d.data() + 16);
  const uint32_t used = GetLe32(d.data() + 32);
  if (width <= 0 || height <= 0 || height % 2 != 0)
    return "a bitmap whose size is not an icon's (width " + std::to_string(width) + ", height " +
           std::to_string(height) + " for image and mask)";
  if (planes != 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return "a bitmap of " + Num(bits) + " bits a pixel in " + Num(planes) + " planes";
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
    return "a compressed bitmap (compression " + Num(compression) + ")";
  img.pixelWidth = uint32_t(width);
  img.pixelHeight = uint32_t(height) / 2;
  if (img.pixelWidth > kMaxIconSide || img.pixelHeight > kMaxIconSide) return "";  // the caller names the size
  const uint64_t colours = bits <= 8 ? (used ? used : 1u << bits) : used;
  if (bits <= 8 && colours > (1u << bits)) return "a bitmap with more colours than its depth allows";
  const uint64_t masks = compression == 3 && headerSize == 40 ? 12 : 0;
  const uint64_t xorStride = (uint64_t(img.pixelWidth) * bits + 31) / 32 * 4;
  const uint64_t andStride = (uint64_t(img.pixelWidth) + 31) / 32 * 4;
  const uint64_t need = headerSize + masks + 4 * colours + (xorStride + andStride) * img.pixelHeight;
  if (need > d.size()) return "a bitmap of " + Num(d.size()) + " bytes where its header needs " + Num(need);
  return "";
}

}  // namespace

std::string ParseIcoFile(const std::vector<uint8_t>& bytes, std::vector<IconImage>& out) {
  if (bytes.size() < 6 || GetLe16(bytes.data()) != 0) return "not an icon file (no icon directory)";
  const uint16_t type = GetLe16(bytes.data() + 2);
  if (type == 2) return "a cursor file, not an icon";
  if (type != 1) return "not an icon file (no icon directory)";
  const size_t count = GetLe16(bytes.data() + 4);
  if (count == 0) return "an icon file without images";
  const size_t dirEnd = 6 + kIconDirEntry * count;
  if (dirEnd > bytes.size()) return "the icon directory runs past the end of the file";
  std::vector<IconImage> images;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes.data() + 6 + kIconDirEntry * i;
    const std::string which = "image " + Num(i + 1) + " of " + Num(count);
    IconImage img;
    img.width = e[0];
    img.height = e[1];
    img.colorCount = e[2];
    img.reserved = e[3];
    img.planes = GetLe16(e + 4);
    img.bitCount = GetLe16(e + 6);
    const uint64_t size = GetLe32(e + 8);
    const uint64_t offset = GetLe32(e + 12);
    if (size == 0 || offset < dirEnd || offset + size > bytes.size())
      return which + ": its " + Num(size) + " bytes at offset " + Num(offset) + " are not inside the file";
    img.data.assign(bytes.begin() + long(offset), bytes.begin() + long(offset + size));
    std::string why = ReadImage(img);
    if (!why.empty()) return which + " is " + why;
    if (img.pixelWidth > kMaxIconSide || img.pixelHeight > kMaxIconSide || img.pixelWidth == 0 || img.pixelHeight == 0)
      return which + " is " + Num(img.pixelWidth) + "x" + Num(img.pixelHeight) +
             " pixels; an icon image has 1x1 to 256x256";
    const uint32_t dirWidth = img.width ? img.width : kMaxIconSide;
    const uint32_t dirHeight = img.height ? img.height : kMaxIconSide;
    if (dirWidth != img.pixelWidth || dirHeight != img.pixelHeight)
      return which + ": the directory says " + Num(dirWidth) + "x" + Num(dirHeight) + ", the image is " +
             Num(img.pixelWidth) + "x" + Num(img.pixelHeight);
    images.push_back(std::move(img));
  }
  out = std::move(images);
  return "";
}

std::vector<uint8_t> EncodeIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
  ByteWriter w;
  w.U16(0);
  w.U16(1);
  w.U16(uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& img = images[i];
    w.U8(img.width);
    w.U8(img.height);
    w.U8(img.colorCount);
    w.U8(img.reserved);
    w.U16(img.planes);
    w.U16(img.bitCount);
    w.U32(uint32_t(img.data.size()));
    w.U16(ids[i]);
  }
  return w.bytes();
}

std::string DecodeIconGroup(const uint8_t* data, size_t size, std::vector<IconGroupEntry>& out) {
  if (size < 6 || GetLe16(data) != 0 || GetLe16(data + 2) != 1) return "not an icon group";
  const size_t count = GetLe16(data + 4);
  if (6 + kGroupEntry * count > size) return "an icon group of " + Num(count) + " entries in " + Num(size) + " bytes";
  std::vector<IconGroupEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + kGroupEntry * i;
    IconGroupEntry g;
    g.width = e[0];
    g.height = e[1];
    g.colorCount = e[2];
    g.planes = GetLe16(e + 4);
    g.bitCount = GetLe16(e + 6);
    g.bytes = GetLe32(e + 8);
    g.id = GetLe16(e + 12);
    entries.push_back(g);
  }
  out = std::move(entries);
  return "";
}

}  // namespace dariza::pack
