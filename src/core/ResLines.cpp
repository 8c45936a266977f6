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

size_t ResKeyValueAt(const char* line, size_t length, const char* key, size_t keyLength, CaseFold fold) {
  const void* eq = std::memchr(line, '=', length);
  if (!eq || static_cast<size_t>(static_cast<const char*>(eq) - line) != keyLength) return kNoValue;
  for (size_t i = 0; i < keyLength; ++i)
    if (fold(static_cast<unsigned char>(line[i])) != fold(static_cast<unsigned char>(key[i]))) return kNoValue;
  return keyLength + 1;
}

}  // namespace dariza
