// Text rules shared by every placeholder, key=value line and path check.
// Texts are ANSI byte strings; each rule walks the characters of the code
// page it is given (CodePage.h), so the second byte of a double-byte
// character is never a separator, never the start of a match and never
// folded.
//
// The forms without a code page take Windows-1252 (single-byte) with the
// given upper-casing; the installer's own Windows code (built with
// DARIZA_EXPLICIT_CODE_PAGE) does not see them and names the system's page.
#pragma once
#include <string>

#include "core/CodePage.h"

namespace dariza {

// The head up to the first `sep` character; `text` keeps what follows it
// (the separator dropped). Without `sep`: the whole text, and `text` becomes
// empty.
std::string SplitAt(std::string& text, char sep, const CodePage& cp);

// Replaces every occurrence of `pattern`, found only where a character
// begins and ends, single-byte letters compared after folding; an inserted
// replacement is never searched again.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, const CodePage& cp);

// Equality and prefix test, single-byte letters compared after folding.
bool SameText(const std::string& a, const std::string& b, const CodePage& cp);
bool StartsWithText(const std::string& text, const std::string& prefix, const CodePage& cp);

// The first occurrence of `what` at or after `from` (a character's start)
// that begins and ends on characters, letters folded when `foldCase`;
// npos when none.
size_t FindText(const std::string& text, const std::string& what, const CodePage& cp, bool foldCase,
                size_t from = 0);
// The position of the first character `c` (a single-byte character, never
// the second byte of another) at or after `from`; npos when none.
size_t FindChar(const std::string& text, char c, const CodePage& cp, size_t from = 0);
// The position of the last character that is one of `set`; npos when none.
size_t FindLastCharOf(const std::string& text, const char* set, const CodePage& cp);
// Whether the last character is the single-byte character `c`.
bool EndsWithChar(const std::string& text, char c, const CodePage& cp);
// At most `max` bytes of `text` from `from` (a character's start); a
// character that the cut would split is left out whole.
std::string CutBytes(const std::string& text, size_t from, size_t max, const CodePage& cp);

#ifndef DARIZA_EXPLICIT_CODE_PAGE
std::string SplitAt(std::string& text, char sep);
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                CaseFold fold = AsciiUpper);
bool SameText(const std::string& a, const std::string& b, CaseFold fold = AsciiUpper);
bool StartsWithText(const std::string& text, const std::string& prefix, CaseFold fold = AsciiUpper);
#endif

// Removes leading and trailing characters whose code is at most 32 (no
// second byte is below 0x40 on any page, so bytes serve).
std::string TrimControl(const std::string& text);

}  // namespace dariza
