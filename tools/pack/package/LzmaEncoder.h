// Raw LZMA1 compression of the payload archive with the installer's fixed
// properties (lc 0, lp 0, pb 2, 8 MiB dictionary, no end marker), and the
// 13-byte header of the payload block.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace dariza::pack {

constexpr uint32_t kDictionarySize = 8u << 20;  // 8,388,608

// props 0x5A, dictionary size, unpacked size (little-endian).
std::vector<uint8_t> PayloadHeader(uint64_t unpackedSize);

using ByteSink = std::function<void(const uint8_t* data, size_t size)>;

// Feeds the archive in pieces; compressed bytes go to the sink as they come.
// The caller must feed exactly `unpackedSize` bytes.
class LzmaEncoder {
 public:
  LzmaEncoder(uint64_t unpackedSize, ByteSink sink);
  ~LzmaEncoder();
  LzmaEncoder(const LzmaEncoder&) = delete;
  LzmaEncoder& operator=(const LzmaEncoder&) = delete;

  void Feed(const uint8_t* data, size_t size);
  void Finish();
  uint64_t fed() const { return fed_; }

 private:
  void Run(const uint8_t* data, size_t size, bool finish);
  struct State;
  State* s_;
  ByteSink sink_;
  uint64_t expected_;
  uint64_t fed_ = 0;
};

// Whole-buffer convenience: the compressed data without the header.
std::vector<uint8_t> CompressLzma(const std::vector<uint8_t>& data);

}  // namespace dariza::pack
