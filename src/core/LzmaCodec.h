// Memory-to-memory decoding of the payload's raw LZMA stream with the fixed
// properties lc 0, lp 0, pb 2 (the LZMA SDK decoder).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

constexpr size_t kLzmaHeaderSize = 13;
constexpr uint8_t kLzmaPropsByte = 0x5A;  // (pb*5+lp)*9+lc for lc 0, lp 0, pb 2

// Decodes `in` (the data after the 13-byte header) into exactly `outSize`
// bytes of `out`. True when the decoder's result code is 0. `produced`, when
// given, receives the number of bytes decoded (it may be less than `outSize`
// when the stream ended early with an end marker).
bool DecodeLzmaBuffer(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced = nullptr);

}  // namespace dariza
