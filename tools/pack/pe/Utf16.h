// Texts between the builder (UTF-8, as command lines and project files on
// the build host carry them) and resources (UTF-16, as Windows reads them).
#pragma once
#include <string>

namespace dariza::pack {

// False when `in` is not well-formed UTF-8 (bad sequences, overlong forms,
// encoded surrogates, code points past U+10FFFF).
bool Utf8ToUtf16(const std::string& in, std::u16string& out);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& in);

}  // namespace dariza::pack
