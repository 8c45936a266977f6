// The login library's counted string.
#include "core/LoginString.h"

namespace dariza {

std::vector<uint8_t> MakeCountedString(const std::string& text, int32_t refCount) {
  std::vector<uint8_t> buf(kCountedStringChars + text.size() + 1, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) buf[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, static_cast<uint32_t>(refCount));
  put32(4, static_cast<uint32_t>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) buf[kCountedStringChars + i] = static_cast<uint8_t>(text[i]);
  return buf;
}

}  // namespace dariza
