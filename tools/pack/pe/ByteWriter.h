// A byte buffer that resources are written into: little-endian integers
// appended or patched in place, and zero padding to an alignment.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Bytes.h"

namespace dariza::pack {

class ByteWriter {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void Append(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  // UTF-16 code units, optionally with a terminating zero.
  void Utf16(const std::u16string& s, bool terminate) {
    for (char16_t c : s) U16(uint16_t(c));
    if (terminate) U16(0);
  }
  void Align(size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
  }
  void Set16(size_t at, uint16_t v) { PutLe16(bytes_.data() + at, v); }
  void Set32(size_t at, uint32_t v) { PutLe32(bytes_.data() + at, v); }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace dariza::pack
