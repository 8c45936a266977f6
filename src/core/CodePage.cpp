// The code page model and the package's recorded code page.
#include "core/CodePage.h"

namespace dariza {

unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

CodePage CodePage::WithFold(CaseFold fold) const {
  CodePage c = *this;
  c.fold_ = fold;
  return c;
}

void CodePage::SetLeadRange(unsigned char first, unsigned char last) {
  for (unsigned b = first; b <= last; ++b) lead_[b >> 5] |= 1u << (b & 31);
}

bool CodePage::HasLeadBytes() const {
  for (uint32_t w : lead_)
    if (w) return true;
  return false;
}

size_t CodePage::Cut(const char* s, size_t n, size_t max) const {
  if (n <= max) return n;
  size_t i = 0;
  while (i < max) {
    const size_t len = CharLength(s, n, i);
    if (i + len > max) break;
    i += len;
  }
  return i;
}

void CodePage::SetSuperscript(int digit, const char* bytes, size_t length) {
  if (digit < 1 || digit > 3 || length > 2) return;
  superLength_[digit - 1] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) super_[digit - 1][i] = bytes[i];
}

bool IsKnownAnsiCodePage(unsigned id) {
  return id == 874 || id == 932 || id == 936 || id == 949 || id == 950 || (id >= 1250 && id <= 1258);
}

CodePage KnownCodePage(unsigned id, CaseFold fold) {
  CodePage cp(fold, id);
  if (id == 932) {
    cp.SetLeadRange(0x81, 0x9F);
    cp.SetLeadRange(0xE0, 0xFC);
  } else if (id == 936 || id == 949 || id == 950) {
    cp.SetLeadRange(0x81, 0xFE);
  }
  // The superscripts: 1252 and 1254-1258 have all three at B9, B2, B3; 1253
  // lacks the one; 949 has them as double-byte characters; the other pages
  // have none.
  if (id == 1253) {
    cp.SetSuperscript(1, "", 0);
  } else if (id == 949) {
    cp.SetSuperscript(1, "\xA9\xF6", 2);
    cp.SetSuperscript(2, "\xA9\xF7", 2);
    cp.SetSuperscript(3, "\xA9\xF8", 2);
  } else if (id != 1252 && !(id >= 1254 && id <= 1258)) {
    for (int d = 1; d <= 3; ++d) cp.SetSuperscript(d, "", 0);
  }
  return cp;
}

unsigned PackageCodePage(const uint32_t* translations, size_t count) {
  if (count > 0 && IsKnownAnsiCodePage(translations[0] >> 16)) return translations[0] >> 16;
  return 1252;
}

namespace {

unsigned Le16(const uint8_t* p) { return static_cast<unsigned>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
size_t Align4(size_t v) { return (v + 3) & ~static_cast<size_t>(3); }

// One block of a version resource: where its value and children begin and
// where it ends; false when it does not fit in `limit`.
struct Block {
  size_t key = 0, value = 0, valueLength = 0, children = 0, end = 0;
  unsigned type = 0;
};
bool ReadBlock(const uint8_t* d, size_t at, size_t limit, Block& b) {
  if (at + 6 > limit) return false;
  const size_t length = Le16(d + at);
  if (length < 6 || at + length > limit) return false;
  b.end = at + length;
  b.valueLength = Le16(d + at + 2);
  b.type = Le16(d + at + 4);
  b.key = at + 6;
  size_t p = b.key;
  for (;; p += 2) {
    if (p + 2 > b.end) return false;
    if (Le16(d + p) == 0) break;
  }
  b.value = Align4(p + 2);
  const size_t bytes = b.type == 1 ? 2 * b.valueLength : b.valueLength;
  b.children = Align4(b.value + bytes);
  return b.value <= b.end;
}
bool KeyIs(const uint8_t* d, const Block& b, const char* key) {
  size_t p = b.key;
  for (; *key; ++key, p += 2)
    if (p + 2 > b.end || Le16(d + p) != static_cast<unsigned char>(*key)) return false;
  return p + 2 <= b.end && Le16(d + p) == 0;
}

}  // namespace

size_t ReadVersionTranslations(const uint8_t* data, size_t size, uint32_t* out, size_t max) {
  Block root;
  if (!ReadBlock(data, 0, size, root) || !KeyIs(data, root, "VS_VERSION_INFO")) return 0;
  for (size_t at = root.children; at + 6 <= root.end;) {
    Block child;
    if (Le16(data + at) == 0 || !ReadBlock(data, at, root.end, child)) return 0;
    if (KeyIs(data, child, "VarFileInfo")) {
      for (size_t v = child.children; v + 6 <= child.end;) {
        Block var;
        if (Le16(data + v) == 0 || !ReadBlock(data, v, child.end, var)) return 0;
        if (KeyIs(data, var, "Translation")) {
          size_t n = 0;
          for (size_t p = var.value; n < max && p + 4 <= var.value + var.valueLength && p + 4 <= var.end; p += 4)
            out[n++] = Le32(data + p);
          return n;
        }
        v = Align4(var.end);
      }
      return 0;
    }
    at = Align4(child.end);
  }
  return 0;
}

}  // namespace dariza
