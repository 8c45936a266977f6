// Where the resource library's configuration bundle lies in a DLL file, as
// spans of that file (nothing copied, every size checked before use), and the
// walk over its images. Plain C++ without the standard library's containers:
// the reference resource library, which carries no C++ runtime, reads its
// own file with it. The layout is described in ResBundle.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

constexpr size_t kResBundleHeaderSize = 8;
constexpr size_t kResBundleFooterSize = 16;
inline const char kResBundleMagic[8] = {'O', 'S', 'T', 'R', 'A', 'C', 'F', 'G'};
constexpr uint32_t kResBundleMaxImages = 1024;
constexpr uint32_t kResBundleMaxNameLength = 255;
// Every size, and the bundle as a whole, stays below 2^31.
constexpr uint64_t kResBundleMaxBlock = 0x7FFFFFFF;

// The reference library reads its own file (the DLL with its bundle) only up
// to this size, and serves nothing from a larger one: far more than any
// resource text with its bitmaps. The builder refuses to make a larger one.
constexpr uint64_t kResLibraryFileMax = uint64_t(256) << 20;
// GetResString writes at most this many characters of a value into the
// caller's 1,024-byte buffer.
constexpr size_t kResValueMax = 1023;

struct ResBundleSpans {
  size_t start = 0;                 // offset of the leading mark in the file
  const char* text = nullptr;       // the resource text (CR LF lines), `textSize` bytes
  size_t textSize = 0;
  uint32_t imageCount = 0;
  const uint8_t* table = nullptr;   // per image: name length, bmp size
  const uint8_t* images = nullptr;  // the first image's name
};

// Where the bundle of a DLL file image must end: the file's end, or, for a
// signed library, in front of the zero padding of its certificate table
// (the table the PE security directory names, when it ends the file).
size_t ResBundleEnd(const uint8_t* file, size_t size);

// Finds the bundle at the end of a DLL file image (ResBundleEnd). False when
// there is none or it is damaged: the sizes must lead exactly back to the leading mark and
// each name must end in its zero byte.
bool LocateResBundle(const uint8_t* file, size_t size, ResBundleSpans& out);

struct ResImageSpan {
  const char* name = nullptr;  // not zero-terminated inside `nameSize`
  size_t nameSize = 0;
  const uint8_t* bmp = nullptr;  // a complete .bmp file
  size_t bmpSize = 0;
};

// The images of a located bundle, in order.
class ResImageWalk {
 public:
  explicit ResImageWalk(const ResBundleSpans& bundle) : bundle_(bundle), at_(bundle.images) {}
  // The next image; false after the last one.
  bool Next(ResImageSpan& image);

 private:
  const ResBundleSpans& bundle_;
  const uint8_t* at_;
  uint32_t index_ = 0;
};

}  // namespace dariza
