// The builder's code pages over its generated tables.
#include "text/AnsiCodec.h"

#include <array>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CodePageTables.inc"
#include "host/PackError.h"

namespace dariza::pack {

namespace {

constexpr size_t kPageCount = sizeof tables::kPages / sizeof tables::kPages[0];
constexpr unsigned kTrailCount = tables::kTrailLast - tables::kTrailFirst + 1;

// One upper-casing function a page, as CodePage takes a plain function.
template <size_t I>
unsigned char UpperOf(unsigned char c) {
  return tables::kPages[I].upper[c];
}
template <size_t... I>
constexpr std::array<CaseFold, sizeof...(I)> Folds(std::index_sequence<I...>) {
  return {&UpperOf<I>...};
}
const std::array<CaseFold, kPageCount> kFolds = Folds(std::make_index_sequence<kPageCount>());

size_t IndexOf(const tables::Page* p) { return static_cast<size_t>(p - tables::kPages); }

bool LeadIn(const tables::Page& p, unsigned char b) {
  for (unsigned r = 0; r < p.leadRanges; ++r)
    if (b >= p.lead[r][0] && b <= p.lead[r][1]) return true;
  return false;
}

// The row of a lead byte in the double-byte table.
size_t RowOf(const tables::Page& p, unsigned char lead) {
  size_t row = 0;
  for (unsigned r = 0; r < p.leadRanges; ++r) {
    if (lead <= p.lead[r][1]) return row + (lead - p.lead[r][0]);
    row += p.lead[r][1] - p.lead[r][0] + 1u;
  }
  return row;
}

// Code point to bytes (one byte, or lead << 8 | second), built once a page:
// the lowest byte sequence of each character unless the page prefers another.
const std::unordered_map<char32_t, uint16_t>& EncodeMap(const tables::Page& p) {
  static std::vector<std::unordered_map<char32_t, uint16_t>> maps(kPageCount);
  static std::vector<bool> built(kPageCount, false);
  const size_t i = IndexOf(&p);
  if (built[i]) return maps[i];
  auto& m = maps[i];
  for (unsigned b = 0; b < 256; ++b)
    if (p.single[b] != tables::kNone) m.emplace(p.single[b], uint16_t(b));
  if (p.doubleByte) {
    for (unsigned lead = 0; lead < 256; ++lead) {
      if (!LeadIn(p, uint8_t(lead))) continue;
      const uint16_t* row = p.doubleByte + RowOf(p, uint8_t(lead)) * kTrailCount;
      for (unsigned t = 0; t < kTrailCount; ++t)
        if (row[t] != tables::kNone) m.emplace(row[t], uint16_t(lead << 8 | (t + tables::kTrailFirst)));
    }
  }
  for (unsigned k = 0; k < p.preferredCount; ++k) m[p.preferred[2 * k]] = uint16_t(p.preferred[2 * k + 1]);
  built[i] = true;
  return m;
}

}  // namespace

AnsiCodec::AnsiCodec(const tables::Page& p) : p_(&p) {}

const AnsiCodec* AnsiCodec::Find(unsigned id) {
  static const std::vector<AnsiCodec> all = [] {
    std::vector<AnsiCodec> v;
    for (const tables::Page& p : tables::kPages) v.emplace_back(p);
    return v;
  }();
  for (const AnsiCodec& c : all)
    if (c.Id() == id) return &c;
  return nullptr;
}

const AnsiCodec& AnsiCodec::Get(unsigned id) {
  const AnsiCodec* c = Find(id);
  if (!c)
    throw PackError("code page " + std::to_string(id) + " is not one a package can be built for (" + KnownList() + ")");
  return *c;
}

std::string AnsiCodec::KnownList() { return "874, 932, 936, 949, 950, 1250-1258"; }

unsigned AnsiCodec::Id() const { return p_->id; }

std::string AnsiCodec::Label() const { return "code page " + std::to_string(p_->id) + " (" + p_->name + ")"; }

CodePage AnsiCodec::Page() const {
  CodePage cp = KnownCodePage(p_->id, kFolds[IndexOf(p_)]);
  return cp;
}

bool AnsiCodec::IsLead(unsigned char b) const { return LeadIn(*p_, b); }

int32_t AnsiCodec::DecodeAt(const std::string& s, size_t i, size_t& length) const {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (IsLead(b) && i + 1 < s.size()) {
    length = 2;
    const unsigned char t = static_cast<unsigned char>(s[i + 1]);
    if (t < tables::kTrailFirst || t > tables::kTrailLast) return -1;
    const uint16_t u = p_->doubleByte[RowOf(*p_, b) * kTrailCount + (t - tables::kTrailFirst)];
    return u == tables::kNone ? -1 : int32_t(u);
  }
  length = 1;
  const uint16_t u = p_->single[b];
  return u == tables::kNone ? -1 : int32_t(u);
}

bool AnsiCodec::Encode(char32_t cp, std::string& out) const {
  const auto& m = EncodeMap(*p_);
  auto it = m.find(cp);
  if (it == m.end()) return false;
  if (it->second > 0xFF) out += char(it->second >> 8);
  out += char(it->second & 0xFF);
  return true;
}

unsigned char AnsiCodec::Upper(unsigned char c) const { return p_->upper[c]; }

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

int32_t Utf8At(const std::string& s, size_t i, size_t& length) {
  length = 1;
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return b;
  size_t n;
  char32_t cp, min;
  if ((b & 0xE0) == 0xC0) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  length = n;
  return int32_t(cp);
}

bool IsUtf8(const std::string& s) {
  for (size_t i = 0, n = 0; i < s.size(); i += n)
    if (Utf8At(s, i, n) < 0) return false;
  return true;
}

std::string CharName(char32_t cp) {
  static const char hex[] = "0123456789ABCDEF";
  std::string u = "U+";
  const int digits = cp > 0xFFFF ? 6 : 4;
  for (int d = digits - 1; d >= 0; --d) u += hex[(cp >> (4 * d)) & 15];
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return u;
  std::string shown;
  AppendUtf8(cp, shown);
  return u + " '" + shown + "'";
}

std::string ShowAnsi(const std::string& ansi, const AnsiCodec& codec) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0, n = 0; i < ansi.size(); i += n) {
    const int32_t cp = codec.DecodeAt(ansi, i, n);
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
      AppendUtf8(char32_t(cp), out);
      continue;
    }
    for (size_t k = 0; k < n; ++k) {
      const unsigned char b = static_cast<unsigned char>(ansi[i + k]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

}  // namespace dariza::pack
