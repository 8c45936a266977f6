// Raw LZMA1 compression of the payload archive with the installer's fixed
// properties (lc 0, lp 0, pb 2, 8 MiB dictionary, no end marker), and the
// 13-byte header of the payload block. The encoder is the LZMA SDK's
// LzmaEnc, compiled into the builder on every host and run on one thread,
// so the same archive gives the same bytes on Linux and on Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dariza::pack {

constexpr uint32_t kDictionarySize = 8u << 20;  // 8,388,608
// The encoder's search settings: the SDK's normal mode (binary trees over
// 4-byte hashes) with 64-byte fast matches, which compresses like liblzma's
// preset 6 at about its speed (docs/BUILDER.md, "Compression").
constexpr int kFastBytes = 64;

// props 0x5A, dictionary size, unpacked size (little-endian).
std::vector<uint8_t> PayloadHeader(uint64_t unpackedSize);

using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
// Fills `data` with the next bytes of the archive: all `size` of them, or
// fewer only where the archive ends. Throws PackError.
using ByteSource = std::function<size_t(uint8_t* data, size_t size)>;
// How many archive bytes the encoder has taken in so far.
using ProgressReport = std::function<void(uint64_t done)>;

// Compresses exactly `unpackedSize` bytes pulled from `source`; compressed
// bytes go to `sink` as they come. An exception from a callback ends the
// encoding and comes out of this call; more or fewer bytes than announced
// are refused.
void EncodeLzma(uint64_t unpackedSize, const ByteSource& source, const ByteSink& sink,
                const ProgressReport& progress = nullptr);

// Whole-buffer convenience: the compressed data without the header.
std::vector<uint8_t> CompressLzma(const std::vector<uint8_t>& data);

}  // namespace dariza::pack
