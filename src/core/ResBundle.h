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

#include "core/BmpLayout.h"
#include "core/ResBundleLayout.h"

namespace dariza {

struct ResImageData {
  std::string name;          // e.g. "setup1.bmp"; matched with case ignored
  std::vector<uint8_t> bmp;  // a complete .bmp file
};

struct ResBundle {
  std::string text;  // CR LF lines
  std::vector<ResImageData> images;
};

// Serialises the bundle as the block appended to the DLL file. Throws
// InvalidInput for a bundle the reader would refuse (an empty or
// over-long image name, a zero byte in a name, too many images, a size past
// 2^31).
std::vector<uint8_t> EncodeResBundle(const ResBundle& b);
// Finds the bundle at the end of a DLL file image. False when there is none or
// it is damaged (every size is checked against the data).
bool DecodeResBundle(const uint8_t* file, size_t size, ResBundle& out);
// As DecodeResBundle; `start` receives the offset where the bundle begins, so
// the builder can replace the bundle of an already configured library.
bool FindResBundle(const uint8_t* file, size_t size, ResBundle& out, size_t& start);

// ReadBmpLayout (BmpLayout.h) with the fault as a message: empty when sound,
// else a message naming the fault and the value that caused it.
std::string CheckBmp(const uint8_t* bmp, size_t size, BmpLayout& out);

}  // namespace dariza
