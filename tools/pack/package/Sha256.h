// SHA-256 (FIPS 180-4), for the digests --version shows of the built-in
// images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace dariza::pack {

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(const uint8_t* data, size_t size);

}  // namespace dariza::pack
