// Decoding a package's payload block the way the installer does (the LZMA
// SDK's decoder, properties lc 0, lp 0, pb 2, the whole output as its
// dictionary), with memory bounded by what the block can really give: the
// claimed size is checked against the most LZMA can expand the block to,
// and the output grows with the decoded bytes instead of being taken whole
// up front, so a forged UnpackedSize fails without costing gigabytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

// The most bytes `compressed` bytes of LZMA data can decode to. Each range
// coder input byte carries at most 8 / -log2(2017/2048) = 364 binary
// decisions (probabilities saturate at 2017/2048), and the cheapest symbol,
// a repeated match of 273 bytes, takes 14 of them: about 7,090 bytes of
// output per input byte. 7,168 leaves room for rounding.
uint64_t MaxLzmaOutput(uint64_t compressed);

// Decodes `in` (the data after the 13-byte header) to exactly `claimed`
// bytes into `out`. Empty when sound, else the fault.
std::string DecodePayloadBlock(const uint8_t* in, size_t inSize, uint64_t claimed, std::vector<uint8_t>& out);

}  // namespace dariza::pack
