// The ANSI code pages a package can be built for, with the builder's own
// conversion tables (generated from Python's codecs at build time, the same
// on every host): UTF-8 text to the page's bytes and back, which bytes are
// characters of the page, and its single-byte upper-casing.
#pragma once
#include <cstdint>
#include <string>

#include "core/CodePage.h"

namespace dariza::pack {

namespace tables {
struct Page;
}

class AnsiCodec {
 public:
  // The page of that number; nullptr for one the builder does not know.
  static const AnsiCodec* Find(unsigned id);
  // The page of that number, or PackError naming the known ones.
  static const AnsiCodec& Get(unsigned id);
  // "874, 932, 936, 949, 950, 1250-1258"
  static std::string KnownList();

  unsigned Id() const;
  // "code page 932 (Japanese)"
  std::string Label() const;
  // The model the portable rules walk: lead bytes, this page's single-byte
  // upper-casing, its superscript digits.
  CodePage Page() const;
  bool IsLead(unsigned char b) const;

  // The character that begins at s[i]: its code point and byte length, or
  // -1 (length 1, or 2 for a lead byte with a second byte) when those bytes
  // are no character of the page.
  int32_t DecodeAt(const std::string& s, size_t i, size_t& length) const;
  // Appends the page's bytes for `cp`; false when the page has none.
  bool Encode(char32_t cp, std::string& out) const;
  unsigned char Upper(unsigned char c) const;

  explicit AnsiCodec(const tables::Page& p);

 private:
  const tables::Page* p_;
};

// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t cp, std::string& out);
// The code point of the UTF-8 sequence at s[i] and its length; -1 (length 1)
// for a byte that begins no well-formed sequence (overlong forms,
// surrogates and values past U+10FFFF included).
int32_t Utf8At(const std::string& s, size_t i, size_t& length);
bool IsUtf8(const std::string& s);
// "U+00E4 'ä'" for messages.
std::string CharName(char32_t cp);

// The page's bytes as UTF-8 for messages and listings: each character
// decoded, each byte that is no character (and each control character) as
// "\xNN".
std::string ShowAnsi(const std::string& ansi, const AnsiCodec& codec);

}  // namespace dariza::pack
