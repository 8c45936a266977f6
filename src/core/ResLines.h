// The resource text's lines and its key=value rule over plain character
// ranges, nothing copied: what SplitLines and FindResValue (ResRules.h)
// follow, shared with the resource library, which carries no C++ runtime.
#pragma once
#include <cstddef>

#include "core/CodePage.h"

namespace dariza {

constexpr size_t kNoValue = static_cast<size_t>(-1);

// The line of `text` (`size` bytes) that begins at `start` (< size): its
// length without its end. A line ends at LF, a CR before the LF not counted;
// the last line may have no end. `next` receives where the following line
// begins (`size` after the last).
size_t ResLineAt(const char* text, size_t size, size_t start, size_t& next);

// Where the value of `line` begins when its part before its first "="
// equals `key` with letter case folded through `fold` (blanks count,
// nothing trimmed); kNoValue otherwise, and always for a line without "=".
// The first "=" counts only as a character of its own, and single-byte
// letters fold while double-byte characters compare byte for byte.
size_t ResKeyValueAt(const char* line, size_t length, const char* key, size_t keyLength, const CodePage& cp);
size_t ResKeyValueAt(const char* line, size_t length, const char* key, size_t keyLength, CaseFold fold);

}  // namespace dariza
