// The string the login library's "ChangePass" receives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza {

// The new password as the login library receives it: a 32-bit reference
// count, the 32-bit length, the characters and a NUL (little-endian); the
// library is handed a pointer to the characters, kCountedStringChars bytes in.
constexpr size_t kCountedStringChars = 8;
std::vector<uint8_t> MakeCountedString(const std::string& text, int32_t refCount = 1);

}  // namespace dariza
