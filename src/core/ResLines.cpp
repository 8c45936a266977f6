// Lines and keys of the resource text over character ranges; see ResLines.h.
#include "core/ResLines.h"

#include <cstring>

namespace dariza {

size_t ResLineAt(const char* text, size_t size, size_t start, size_t& next) {
  const void* lf = std::memchr(text + start, '\n', size - start);
  if (!lf) {
    next = size;
    return size - start;
  }
  const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - text);
  next = at + 1;
  const size_t end = at > start && text[at - 1] == '\r' ? at - 1 : at;
  return end - start;
}

size_t ResKeyValueAt(const char* line, size_t length, const char* key, size_t keyLength, const CodePage& cp) {
  // The key's characters against the line's, up to the line's first "="
  // character.
  size_t i = 0;
  while (i < length && !(line[i] == '=' && cp.CharLength(line, length, i) == 1)) {
    const size_t len = cp.CharLength(line, length, i);
    if (i + len > keyLength || cp.CharLength(key, keyLength, i) != len) return kNoValue;
    if (len == 1 ? cp.Fold(static_cast<unsigned char>(line[i])) != cp.Fold(static_cast<unsigned char>(key[i]))
                 : line[i] != key[i] || line[i + 1] != key[i + 1])
      return kNoValue;
    i += len;
  }
  if (i == length || i != keyLength) return kNoValue;
  return keyLength + 1;
}

size_t ResKeyValueAt(const char* line, size_t length, const char* key, size_t keyLength, CaseFold fold) {
  return ResKeyValueAt(line, length, key, keyLength, CodePage(fold));
}

}  // namespace dariza
