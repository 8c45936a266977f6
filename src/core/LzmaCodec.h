// Decoding of the payload's raw LZMA stream with the fixed properties lc 0,
// lp 0, pb 2 (the LZMA SDK decoder): memory to memory into one buffer of the
// whole output, or streaming through a window of the header's dictionary size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dariza {

constexpr size_t kLzmaHeaderSize = 13;
constexpr uint8_t kLzmaPropsByte = 0x5A;  // (pb*5+lp)*9+lc for lc 0, lp 0, pb 2
// The compressed input of a streaming decoding is read in pieces of this size.
constexpr size_t kLzmaInputPiece = 256 * 1024;

// Decodes `in` (the data after the 13-byte header) into exactly `outSize`
// bytes of `out`. True when the decoder's result code is 0. `produced`, when
// given, receives the number of bytes decoded (it may be less than `outSize`
// when the stream ended early with an end marker).
bool DecodeLzmaBuffer(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced = nullptr);

// How a decoding into a growing buffer ended.
enum class LzmaGrowResult {
  kDecoded,     // exactly the size asked for
  kNoDecoder,   // the decoder's probabilities could not be allocated
  kDataError,   // the decoder refused the data
  kInputEnded,  // the input ran out first
  kEndMarker,   // the stream's end marker came first
};

// Decodes `in` (the data after the 13-byte header) into exactly `outSize`
// bytes as DecodeLzmaBuffer does, the whole output serving as the
// dictionary, but into `out` grown as the data decode (doubling from 1 MiB)
// rather than taken whole up front: memory follows what the data really
// give, not the size claimed for them. `produced` gets the bytes decoded.
// std::bad_alloc from growing passes through.
LzmaGrowResult DecodeLzmaGrowing(const uint8_t* in, size_t inSize, uint64_t outSize, std::vector<uint8_t>& out,
                                 size_t& produced);

// The dictionary size that a 13-byte LZMA-alone header states (bytes 1 to 4,
// little-endian).
uint32_t LzmaHeaderDictSize(const uint8_t* header);

// Where a streaming decoding takes its compressed bytes from.
class LzmaSource {
 public:
  virtual ~LzmaSource() = default;
  // Up to `max` further bytes into `buf`; 0 once the input has ended.
  virtual size_t Read(uint8_t* buf, size_t max) = 0;
};

// Where a streaming decoding puts its output, in order.
class LzmaSink {
 public:
  virtual ~LzmaSink() = default;
  virtual void Write(const uint8_t* data, size_t n) = 0;
};

enum class LzmaStreamResult {
  kDecoded,   // exactly `outSize` bytes went to the sink
  kNotTried,  // the window was refused (0, larger than the output, no memory for it): nothing read or written
  kFailed,    // data error (a distance beyond the window included), input ended, or an end marker came first;
              // part of the output may already be in the sink
};

// Decodes `outSize` bytes of the data after the header, read from `in` in
// pieces of kLzmaInputPiece bytes, through a dictionary buffer of `window`
// bytes (4,096 at least, the decoder's minimum), and hands them to `out`
// each time the window fills and at the end. Memory stays bounded by the
// window whatever the output size. Errors the source or the sink raise pass
// through; the decoder's memory is freed on every path.
LzmaStreamResult DecodeLzmaStream(LzmaSource& in, uint32_t window, uint64_t outSize, LzmaSink& out);

}  // namespace dariza
