// The ANSI code page as the byte rules need it. Texts and paths are byte
// strings in the system's ANSI code page; on the double-byte pages (932,
// 936, 949, 950) a lead byte and the byte after it form one character, and
// that second byte may be 0x5C (the backslash), 0x7C (the bar) or a letter.
// Every rule that scans bytes walks characters with this model, so a second
// byte is never taken for a separator, an invalid character or a letter.
//
// Plain data and functions over byte ranges: the resource library, which
// carries no C++ runtime, uses it too.
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

// Maps one byte to its upper-case form. On Windows the installer passes the
// system's ANSI upper-casing; AsciiUpper is the portable default.
using CaseFold = unsigned char (*)(unsigned char);
unsigned char AsciiUpper(unsigned char c);

class CodePage {
 public:
  // A single-byte page (no lead bytes) whose letters fold through `fold`;
  // its device-name superscripts are those of Windows-1252.
  // Constant-initialised, so the resource library, which runs no static
  // constructors, may hold one.
  constexpr explicit CodePage(CaseFold fold = AsciiUpper, unsigned id = 1252)
      : lead_{}, id_(id), fold_(fold), super_{{'\xB9', 0}, {'\xB2', 0}, {'\xB3', 0}}, superLength_{1, 1, 1} {}

  unsigned Id() const { return id_; }
  CaseFold Fold() const { return fold_; }
  // The same page with another upper-casing.
  CodePage WithFold(CaseFold fold) const;

  void SetLeadRange(unsigned char first, unsigned char last);
  bool IsLead(unsigned char b) const { return ((lead_[b >> 5] >> (b & 31)) & 1u) != 0; }
  bool HasLeadBytes() const;

  // The bytes of the character that begins at s[i] (i < n): 2 for a lead
  // byte with a byte after it, else 1. A lone lead byte at the end of a text
  // is one (invalid) character of its own.
  size_t CharLength(const char* s, size_t n, size_t i) const {
    return i + 1 < n && IsLead(static_cast<unsigned char>(s[i])) ? 2 : 1;
  }
  // The longest start of s (n bytes) of at most `max` bytes that does not
  // end inside a character: a character that would be cut is kept out whole.
  size_t Cut(const char* s, size_t n, size_t max) const;
  // Upper-cases a single-byte character; the bytes of a double-byte
  // character are never folded.
  unsigned char Fold(unsigned char c) const { return fold_(c); }

  // The page's bytes for the superscript digits 1, 2 and 3 (U+00B9, U+00B2,
  // U+00B3), which Windows counts as digits of the COM and LPT device
  // names; `digit` 1..3. Length 0 when the page has no such character.
  void SetSuperscript(int digit, const char* bytes, size_t length);
  size_t SuperscriptLength(int digit) const { return superLength_[digit - 1]; }
  const char* Superscript(int digit) const { return super_[digit - 1]; }

 private:
  uint32_t lead_[8];
  unsigned id_;
  CaseFold fold_;
  char super_[3][2];
  uint8_t superLength_[3];
};

// The ANSI code pages a package may be built for: 874, 932, 936, 949, 950
// and 1250 to 1258.
bool IsKnownAnsiCodePage(unsigned id);
// A known page with the lead bytes and device-name superscripts Windows
// gives it (GetCPInfo: 932 0x81-0x9F and 0xE0-0xFC; 936, 949 and 950
// 0x81-0xFE; the others none), folding through `fold`. Any other id gives
// a single-byte page of that id.
CodePage KnownCodePage(unsigned id, CaseFold fold = AsciiUpper);

// The package's code page, as its version resource records it: the code
// page (high word) of the first VarFileInfo translation when it is a known
// ANSI page, else 1252 (the stub's own translation, 0x0409/1200, says
// nothing about its texts).
unsigned PackageCodePage(const uint32_t* translations, size_t count);
// The translations of a version resource (VS_VERSIONINFO) in `data`: at
// most `max` values of its VarFileInfo\Translation, in order. Returns how
// many were found (0 for a resource that is not well-formed).
size_t ReadVersionTranslations(const uint8_t* data, size_t size, uint32_t* out, size_t max);

}  // namespace dariza
