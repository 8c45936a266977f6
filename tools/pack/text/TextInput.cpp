// Reading the builder's texts into the package's code page.
#include "text/TextInput.h"

#include "host/FileIo.h"
#include "host/PackError.h"

namespace dariza::pack {

namespace {

int LineAt(const std::string& s, size_t pos, int firstLine) {
  int line = firstLine;
  for (size_t i = 0; i < pos && i < s.size(); ++i)
    if (s[i] == '\n') ++line;
  return line;
}

std::string Hex2(unsigned char b) {
  static const char hex[] = "0123456789ABCDEF";
  return std::string("0x") + hex[b >> 4] + hex[b & 15];
}

std::string DropByteOrderMark(const std::string& s) { return s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? s.substr(3) : s; }

}  // namespace

TextEncoding ParseTextEncoding(const std::string& value) {
  if (value == "utf-8" || value == "UTF-8" || value == "utf8") return TextEncoding::Utf8;
  if (value == "ansi" || value == "ANSI") return TextEncoding::Ansi;
  throw PackError("text encoding '" + value + "' is neither utf-8 nor ansi");
}

unsigned ParseCodePage(const std::string& value) {
  unsigned id = 0;
  bool digits = !value.empty() && value.size() <= 5;
  for (char c : value) {
    if (c < '0' || c > '9') digits = false;
    if (digits) id = id * 10 + unsigned(c - '0');
  }
  if (!digits) throw PackError("code page '" + value + "' is not a number (" + AnsiCodec::KnownList() + ")");
  AnsiCodec::Get(id);
  return id;
}

bool ReadAsUtf8(const std::string& bytes, const std::string& name, const TextReading& r) {
  if (r.encoding == TextEncoding::Ansi) return false;
  for (size_t i = 0, n = 0; i < bytes.size(); i += n) {
    if (Utf8At(bytes, i, n) >= 0) continue;
    if (r.encoding == TextEncoding::Utf8)
      throw PackError(name + ":" + std::to_string(LineAt(bytes, i, 1)) + ": not UTF-8 text (byte " +
                      Hex2(static_cast<unsigned char>(bytes[i])) + "); --text-encoding ansi takes it as bytes in " +
                      r.Codec().Label());
    if (r.notices)
      *r.notices << name << ": not UTF-8 text, taken as bytes already in " << r.Codec().Label() << "\n";
    return false;
  }
  return true;
}

std::string Utf8ToAnsi(const std::string& utf8, const AnsiCodec& codec, const std::string& name, int firstLine) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0, n = 0; i < utf8.size(); i += n) {
    const int32_t cp = Utf8At(utf8, i, n);
    if (cp < 0)
      throw PackError(name + ":" + std::to_string(LineAt(utf8, i, firstLine)) + ": not UTF-8 text (byte " +
                      Hex2(static_cast<unsigned char>(utf8[i])) + ")");
    if (!codec.Encode(char32_t(cp), out))
      throw PackError(name + ":" + std::to_string(LineAt(utf8, i, firstLine)) + ": " + CharName(char32_t(cp)) +
                      " is not a character of " + codec.Label() + "; nothing was written");
  }
  return out;
}

std::string ReadAnsiText(const std::string& path, const TextReading& r) {
  const std::string bytes = ReadFileText(path);
  if (!ReadAsUtf8(bytes, path, r)) return bytes;
  return Utf8ToAnsi(DropByteOrderMark(bytes), r.Codec(), path);
}

std::string AnsiFromArgument(const std::string& text, const std::string& what, const TextReading& r) {
  if (r.encoding == TextEncoding::Ansi || (r.encoding == TextEncoding::Auto && !IsUtf8(text))) return text;
  try {
    return Utf8ToAnsi(text, r.Codec(), what);
  } catch (const PackError&) {
    for (size_t i = 0, n = 0; i < text.size(); i += n) {
      const int32_t cp = Utf8At(text, i, n);
      std::string ignored;
      if (cp < 0) throw PackError(what + " is not UTF-8 text");
      if (!r.Codec().Encode(char32_t(cp), ignored))
        throw PackError(what + ": " + CharName(char32_t(cp)) + " is not a character of " + r.Codec().Label());
    }
    throw;
  }
}

}  // namespace dariza::pack
