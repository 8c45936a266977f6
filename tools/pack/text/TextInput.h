// How the builder reads the texts it puts into a package (file lists,
// resource texts, the licence, image names): as UTF-8, converted to the
// package's declared code page, or as bytes already in that page.
#pragma once
#include <ostream>
#include <string>

#include "text/AnsiCodec.h"

namespace dariza::pack {

enum class TextEncoding {
  Auto,  // UTF-8 when the file is well-formed UTF-8, else bytes in the code page
  Utf8,
  Ansi,
};
// "utf-8" or "ansi" (--text-encoding); PackError otherwise.
TextEncoding ParseTextEncoding(const std::string& value);
// A code page number as --code-page and "code-page" give it; PackError for
// anything but a page a package can be built for.
unsigned ParseCodePage(const std::string& value);

struct TextReading {
  unsigned codePage = 1252;
  TextEncoding encoding = TextEncoding::Auto;
  // Where the one line goes that says a file is taken as bytes in the code
  // page; nowhere when null.
  std::ostream* notices = nullptr;

  const AnsiCodec& Codec() const { return AnsiCodec::Get(codePage); }
};

// Whether the bytes of input `name` are read as UTF-8. Auto: when they are
// well-formed UTF-8; otherwise they are taken as bytes in the code page and
// the notice says so in one line. Utf8: they must be (PackError with the
// line otherwise). Ansi: never.
bool ReadAsUtf8(const std::string& bytes, const std::string& name, const TextReading& r);

// UTF-8 text in the code page's bytes, line ends kept. A character the page
// has no code for is refused: PackError "NAME:LINE: ..." naming it, with
// lines counted from `firstLine`.
std::string Utf8ToAnsi(const std::string& utf8, const AnsiCodec& codec, const std::string& name, int firstLine = 1);

// A whole text file in the code page's bytes: read as UTF-8 (a leading byte
// order mark dropped) and converted, or taken as it is (ReadAsUtf8).
std::string ReadAnsiText(const std::string& path, const TextReading& r);
// A short text from the command line or a project file, the same way.
std::string AnsiFromArgument(const std::string& text, const std::string& what, const TextReading& r);

}  // namespace dariza::pack
