// The package's texts on a system whose ANSI code page is another. The
// package's bytes mean what the page the builder recorded says they mean;
// a name Windows must store (a path, a registry key or value, a link) is
// taken into the system's page only when every one of its characters is
// there exactly, and a text the wizard shows is widened from the package's
// page. The conversion of one character is Windows' own on the installer
// (CharConversion); the rules here decide what is taken and what refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CodePage.h"

namespace dariza {

// One character between an ANSI code page and UTF-16. The installer's is
// MultiByteToWideChar and WideCharToMultiByte without best fit; the tests
// give a table.
class CharConversion {
 public:
  virtual ~CharConversion() = default;
  // The UTF-16 code of the character `bytes` (n is 1 or 2) of `page`;
  // false when those bytes are no character of the page.
  virtual bool ToUnicode(unsigned page, const char* bytes, size_t n, uint16_t& code) const = 0;
  // The page's bytes for `code` (1 or 2 of them, into `out`): the character
  // itself, never a look-alike; 0 when the page does not have it.
  virtual size_t FromUnicode(unsigned page, uint16_t code, char out[2]) const = 0;
};

// The page the package's texts are read in: the one its version resource
// records; this system's when the installer carries no readable record
// (no translation found).
unsigned PackageReadingPage(size_t translationsFound, unsigned recorded, unsigned systemPage);

// A text taken from one page into another.
struct TextInPage {
  bool complete = true;       // every character is there, exactly
  std::string text;           // in the target page; a character it lacks stands as '?'
  uint16_t missing = 0;       // the first character the target page lacks
  bool undecodable = false;   // the first fault is bytes that are no character of the source page
  std::string faultBytes;     // the bytes, in the source page, of that first fault
};

// `text` (bytes of `from`) in the page `to`, character by character as
// `from` walks them (a second byte 0x5C of `from` is part of its
// character, never a backslash of its own). ASCII is the same in every
// ANSI page and passes as it is; the same page on both sides returns the
// text untouched.
TextInPage ConvertText(const std::string& text, const CodePage& from, const CodePage& to, const CharConversion& conv);

// The refusal of a name Windows cannot store in the system's page: what
// the name is, the character, the package's page and the system's.
std::string UnstorableNameError(const std::string& what, const TextInPage& c, unsigned packagePage,
                                unsigned systemPage);
// The refusal of a package whose page this system cannot convert from.
std::string MissingCodePageError(unsigned packagePage, unsigned systemPage);

}  // namespace dariza
