// CRC-32, the checksum of zlib, PNG and ZIP (reflected polynomial
// 0xEDB88320, initial and final value all ones): what the builder records of
// each block of a package and what the installer checks before it uses one.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

// The CRC-32 of `size` more bytes, going on from `crc` (0 for the first
// piece): Crc32(Crc32(0, a, n), b, m) is the CRC-32 of a followed by b.
uint32_t Crc32(uint32_t crc, const uint8_t* data, size_t size);

}  // namespace dariza
