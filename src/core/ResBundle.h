// The data that configures the reference resource library: its resource text
// and named bitmaps, appended to the DLL file by the builder and read back by
// the DLL from its own file. Layout (little-endian):
//   [text bytes][image name 0][bmp bytes]... then a 16-byte footer is preceded
//   by a table; see docs/RESOURCE-LIBRARY.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza {

struct ResImageData {
  std::string name;            // e.g. "setup1.bmp"; matched with case ignored
  std::vector<uint8_t> bmp;    // a complete .bmp file
};

struct ResBundle {
  std::string text;            // CR LF lines
  std::vector<ResImageData> images;
};

// Serialises the bundle as the block appended to the DLL file.
std::vector<uint8_t> EncodeResBundle(const ResBundle& b);
// Finds the bundle at the end of a DLL file image. False when there is none or
// it is damaged (every size is checked against the data).
bool DecodeResBundle(const uint8_t* file, size_t size, ResBundle& out);

}  // namespace dariza
