// Version resource layout: each block is wLength, wValueLength, wType, a
// zero-terminated UTF-16 key, padding to 32 bits, the value, padding, and
// the child blocks, each starting on 32 bits.
#include "pe/VersionInfo.h"

#include <functional>

#include "core/Bytes.h"
#include "host/PackError.h"
#include "pe/ByteWriter.h"
#include "pe/Utf16.h"

namespace dariza::pack {

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr size_t kFixedSize = 52;
constexpr uint16_t kText = 1;
constexpr uint16_t kBinary = 0;

size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// One block; `value` writes the value, `children` the child blocks.
void Block(ByteWriter& w, const std::u16string& key, uint16_t type, uint16_t valueLength,
           const std::function<void()>& value, const std::function<void()>& children) {
  w.Align(4);
  const size_t start = w.size();
  w.U16(0);
  w.U16(valueLength);
  w.U16(type);
  w.Utf16(key, true);
  w.Align(4);
  if (value) value();
  if (children) children();
  const size_t length = w.size() - start;
  if (length > 0xFFFF)
    throw PackError("the version information is too large: a block of " + std::to_string(length) +
                    " bytes, the format holds 65,535");
  w.Set16(start, uint16_t(length));
}

struct Node {
  uint16_t valueLength = 0;
  uint16_t type = 0;
  std::u16string key;
  size_t value = 0;     // where the value starts
  size_t children = 0;  // where the first child would start
  size_t end = 0;
};

std::string ReadNode(const uint8_t* d, size_t at, size_t limit, Node& n) {
  if (at + 6 > limit) return "a block runs past its parent";
  const size_t length = GetLe16(d + at);
  if (length < 6 || at + length > limit) return "a block of " + std::to_string(length) + " bytes runs past its parent";
  n.end = at + length;
  n.valueLength = GetLe16(d + at + 2);
  n.type = GetLe16(d + at + 4);
  n.key.clear();
  size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > n.end) return "a block's key has no terminating zero";
    const char16_t c = char16_t(GetLe16(d + p));
    if (c == 0) break;
    n.key += c;
  }
  n.value = Align4(p + 2);
  const size_t valueBytes = n.type == kText ? 2 * size_t(n.valueLength) : n.valueLength;
  if (n.value + valueBytes > n.end && !(n.type == kText && n.value <= n.end))
    return "the value of '" + Utf16ToUtf8(n.key) + "' runs past its block";
  n.children = Align4(n.value + valueBytes);
  return "";
}

// A text value up to its terminating zero (writers differ on whether
// wValueLength counts words or bytes, so the zero decides).
std::u16string TextValue(const uint8_t* d, const Node& n) {
  std::u16string s;
  for (size_t p = n.value; p + 2 <= n.end; p += 2) {
    const char16_t c = char16_t(GetLe16(d + p));
    if (c == 0) break;
    s += c;
  }
  return s;
}

// Calls `each` for every child block of `parent`.
std::string Children(const uint8_t* d, const Node& parent, const std::function<std::string(const Node&)>& each) {
  for (size_t at = parent.children; at + 6 <= parent.end;) {
    if (GetLe16(d + at) == 0) break;  // padding
    Node c;
    std::string why = ReadNode(d, at, parent.end, c);
    if (!why.empty()) return why;
    why = each(c);
    if (!why.empty()) return why;
    at = Align4(c.end);
  }
  return "";
}

}  // namespace

std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& v) {
  ByteWriter w;
  Block(
      w, u"VS_VERSION_INFO", kBinary, uint16_t(kFixedSize),
      [&] {
        for (uint32_t x :
             {kFixedSignature, v.structVersion, v.fileVersionMs, v.fileVersionLs, v.productVersionMs,
              v.productVersionLs, v.flagsMask, v.flags, v.os, v.fileType, v.fileSubtype, v.dateMs, v.dateLs})
          w.U32(x);
      },
      [&] {
        Block(w, u"StringFileInfo", kText, 0, nullptr, [&] {
          Block(w, v.table, kText, 0, nullptr, [&] {
            // Named copies of the pair's halves: a lambda may not capture a
            // structured binding in C++17 (clang refuses it).
            for (const auto& entry : v.strings) {
              const std::u16string& key = entry.first;
              const std::u16string& value = entry.second;
              if (value.size() + 1 > 0xFFFF) throw PackError("the version information is too large");
              Block(
                  w, key, kText, uint16_t(value.size() + 1), [&] { w.Utf16(value, true); }, nullptr);
            }
          });
        });
        Block(w, u"VarFileInfo", kText, 0, nullptr, [&] {
          Block(
              w, u"Translation", kBinary, uint16_t(4 * v.translations.size()),
              [&] {
                for (uint32_t t : v.translations) w.U32(t);
              },
              nullptr);
        });
      });
  return w.bytes();
}

std::string DecodeVersionInfo(const uint8_t* data, size_t size, VersionInfo& out) {
  Node root;
  std::string why = ReadNode(data, 0, size, root);
  if (!why.empty()) return "version resource: " + why;
  if (root.key != u"VS_VERSION_INFO") return "version resource: the root block is not VS_VERSION_INFO";
  if (root.valueLength < kFixedSize || root.value + kFixedSize > root.end ||
      GetLe32(data + root.value) != kFixedSignature)
    return "version resource: no fixed file information (VS_FIXEDFILEINFO)";
  VersionInfo v;
  const uint8_t* f = data + root.value + 4;
  uint32_t* fields[] = {&v.structVersion,    &v.fileVersionMs, &v.fileVersionLs, &v.productVersionMs,
                        &v.productVersionLs, &v.flagsMask,     &v.flags,         &v.os,
                        &v.fileType,         &v.fileSubtype,   &v.dateMs,        &v.dateLs};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) *fields[i] = GetLe32(f + 4 * i);
  v.table.clear();
  v.translations.clear();
  bool haveTable = false;
  why = Children(data, root, [&](const Node& child) -> std::string {
    if (child.key == u"StringFileInfo") {
      return Children(data, child, [&](const Node& table) -> std::string {
        std::vector<std::pair<std::u16string, std::u16string>> strings;
        std::string bad = Children(data, table, [&](const Node& s) -> std::string {
          strings.emplace_back(s.key, TextValue(data, s));
          return "";
        });
        if (!bad.empty() || haveTable) return bad;
        haveTable = true;
        v.table = table.key;
        v.strings = std::move(strings);
        return "";
      });
    }
    if (child.key == u"VarFileInfo") {
      return Children(data, child, [&](const Node& var) -> std::string {
        if (var.key != u"Translation") return "";
        for (size_t p = var.value; p + 4 <= var.value + var.valueLength && p + 4 <= var.end; p += 4)
          v.translations.push_back(GetLe32(data + p));
        return "";
      });
    }
    return "";
  });
  if (!why.empty()) return "version resource: " + why;
  out = std::move(v);
  return "";
}

bool ParseFourNumbers(const std::string& text, uint32_t& ms, uint32_t& ls) {
  uint32_t parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      value = value * 10 + uint32_t(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 0xFFFF) return false;
    parts[i] = value;
  }
  if (at != text.size()) return false;
  ms = parts[0] << 16 | parts[1];
  ls = parts[2] << 16 | parts[3];
  return true;
}

std::string FormatVersion(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

}  // namespace dariza::pack
