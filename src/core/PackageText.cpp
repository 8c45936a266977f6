// The package's texts taken into the system's code page, and the refusals.
#include "core/PackageText.h"

namespace dariza {

namespace {

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string CodePoint(uint16_t code) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "U+";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(code >> shift) & 15];
  return out;
}

}  // namespace

unsigned PackageReadingPage(size_t translationsFound, unsigned recorded, unsigned systemPage) {
  return translationsFound == 0 ? systemPage : recorded;
}

TextInPage ConvertText(const std::string& text, const CodePage& from, const CodePage& to, const CharConversion& conv) {
  TextInPage out;
  if (from.Id() == to.Id()) {
    out.text = text;
    return out;
  }
  out.text.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.text += text[i++];
      continue;
    }
    const size_t n = from.CharLength(text.data(), text.size(), i);
    uint16_t code = 0;
    char bytes[2];
    size_t m = 0;
    const bool decoded = conv.ToUnicode(from.Id(), text.data() + i, n, code);
    if (decoded) m = conv.FromUnicode(to.Id(), code, bytes);
    if (m == 0) {
      if (out.complete) {
        out.complete = false;
        out.undecodable = !decoded;
        out.missing = decoded ? code : 0;
        out.faultBytes = text.substr(i, n);
      }
      out.text += '?';
    } else {
      out.text.append(bytes, m);
    }
    i += n;
  }
  return out;
}

// The refusals are built by appending, one string, which keeps their code
// small in the installer.
std::string UnstorableNameError(const std::string& what, const TextInPage& c, unsigned packagePage,
                                unsigned systemPage) {
  const std::string package = std::to_string(packagePage);
  std::string out = what;
  out += " \"";
  out += c.text;
  out += "\" holds the ";
  if (c.undecodable) {
    out += "bytes ";
    out += HexBytes(c.faultBytes);
    out += ", which are no character of the package's ANSI code page ";
    out += package;
  } else {
    out += "character ";
    out += CodePoint(c.missing);
    out += " (bytes ";
    out += HexBytes(c.faultBytes);
    out += " in the package's ANSI code page ";
    out += package;
    out += "), which this system's ANSI code page ";
    out += std::to_string(systemPage);
    out += " does not have";
  }
  out += ": Windows cannot store the name on this system, so nothing is installed (install it on a Windows "
         "whose ANSI code page is ";
  out += package;
  out += ")";
  return out;
}

std::string MissingCodePageError(unsigned packagePage, unsigned systemPage) {
  const std::string package = std::to_string(packagePage);
  std::string out = "the package was built for ANSI code page ";
  out += package;
  out += ", which this Windows (ANSI code page ";
  out += std::to_string(systemPage);
  out += ") cannot read: nothing is installed (add the code page ";
  out += package;
  out += " to Windows, or install it on a Windows whose ANSI code page is ";
  out += package;
  out += ")";
  return out;
}

}  // namespace dariza
