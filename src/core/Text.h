// Text rules shared by every placeholder, key=value line and path check.
// Texts are ANSI byte strings.
#pragma once
#include <string>

namespace dariza {

// Maps one byte to its upper-case form. On Windows the installer passes the
// system's ANSI upper-casing; AsciiUpper is the portable default.
using CaseFold = unsigned char (*)(unsigned char);
unsigned char AsciiUpper(unsigned char c);

// The head up to the first `sep`; `text` keeps what follows it (the
// separator dropped). Without `sep`: the whole text, and `text` becomes empty.
std::string SplitAt(std::string& text, char sep);

// Replaces every occurrence of `pattern` (letter case ignored through `fold`);
// an inserted replacement is never searched again.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                CaseFold fold = AsciiUpper);

// Equality and substring search with letter case ignored through `fold`.
bool SameText(const std::string& a, const std::string& b, CaseFold fold = AsciiUpper);
bool StartsWithText(const std::string& text, const std::string& prefix, CaseFold fold = AsciiUpper);

// Removes leading and trailing characters whose code is at most 32.
std::string TrimControl(const std::string& text);

}  // namespace dariza
