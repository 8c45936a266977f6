// The data that configures the reference resource library: its resource text
// and named bitmaps, appended to the DLL file by the builder and read back by
// the DLL from its own file. Layout (integers little-endian, 32-bit unsigned):
//   ["OSTRACFG"]                                      (marks where it begins)
//   [text bytes]
//   for each image: [name bytes][0][bmp bytes]
//   for each image: [name length][bmp size]          (the table)
//   [text length][image count]["OSTRACFG"]            (the 16-byte footer)
// See docs/RESOURCE-LIBRARY.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza {

struct ResImageData {
  std::string name;          // e.g. "setup1.bmp"; matched with case ignored
  std::vector<uint8_t> bmp;  // a complete .bmp file
};

struct ResBundle {
  std::string text;  // CR LF lines
  std::vector<ResImageData> images;
};

constexpr size_t kResBundleHeaderSize = 8;
constexpr size_t kResBundleFooterSize = 16;
inline const char kResBundleMagic[8] = {'O', 'S', 'T', 'R', 'A', 'C', 'F', 'G'};
constexpr uint32_t kResBundleMaxImages = 1024;
constexpr uint32_t kResBundleMaxNameLength = 255;

// Serialises the bundle as the block appended to the DLL file. Throws
// std::invalid_argument for a bundle the reader would refuse (an empty or
// over-long image name, a zero byte in a name, too many images, a size past
// 2^31).
std::vector<uint8_t> EncodeResBundle(const ResBundle& b);
// Finds the bundle at the end of a DLL file image. False when there is none or
// it is damaged (every size is checked against the data).
bool DecodeResBundle(const uint8_t* file, size_t size, ResBundle& out);
// As DecodeResBundle; `start` receives the offset where the bundle begins, so
// the builder can replace the bundle of an already configured library.
bool FindResBundle(const uint8_t* file, size_t size, ResBundle& out, size_t& start);

// The parts of an uncompressed Windows .bmp file that a DIB section needs.
struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;           // negative: rows stored top-down
  uint16_t bitCount = 0;        // 4, 8 or 24
  uint32_t paletteEntries = 0;  // RGBQUADs that follow the info header (0 for 24 bits)
  size_t infoOffset = 14;       // the BITMAPINFOHEADER-compatible header
  size_t paletteOffset = 0;
  size_t bitsOffset = 0;
  size_t bitsSize = 0;  // stride * |height|
};
// Checks a .bmp file (BITMAPINFOHEADER or a later V4/V5 header, BI_RGB, 4, 8
// or 24 bits per pixel, every size inside the data). Empty when sound, else a
// message naming the fault.
std::string CheckBmp(const uint8_t* bmp, size_t size, BmpLayout& out);

}  // namespace dariza
