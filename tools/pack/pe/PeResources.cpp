// Reading and laying out the resource directory tree (type, name, language).
#include "pe/PeResources.h"

#include <algorithm>
#include <set>

#include "core/Bytes.h"
#include "host/PackError.h"
#include "pe/ByteWriter.h"
#include "pe/Utf16.h"

namespace dariza::pack {

namespace {

constexpr uint32_t kHigh = 0x80000000u;
constexpr size_t kTableHeader = 16;
constexpr size_t kTableNamedEntries = 12;  // the count of named entries, then that of ID entries
constexpr size_t kTableIdEntries = 14;
constexpr size_t kEntrySize = 8;
constexpr size_t kDataEntrySize = 16;

char16_t FoldAscii(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : c; }

std::string Num(uint64_t v) { return std::to_string(v); }

class TreeReader {
 public:
  TreeReader(const uint8_t* file, size_t size, const PeLayout& pe, size_t base, uint32_t limit,
             std::vector<Resource>& out)
      : file_(file), size_(size), pe_(pe), base_(base), limit_(limit), out_(out) {}

  // One table at `off` (relative to the directory's start) on `level` 1..3.
  std::string Table(uint32_t off, int level, Resource& path) {
    if (!seen_.insert(off).second) return "resource table at offset " + Num(off) + " is reached twice";
    if (uint64_t(off) + kTableHeader > limit_)
      return "resource table at offset " + Num(off) + " runs past the directory";
    const uint8_t* t = file_ + base_ + off;
    const unsigned named = GetLe16(t + kTableNamedEntries);
    const unsigned ids = GetLe16(t + kTableIdEntries);
    if (uint64_t(off) + kTableHeader + kEntrySize * (uint64_t(named) + ids) > limit_)
      return "resource table at offset " + Num(off) + " has entries past the directory";
    ResKey prev;
    for (unsigned i = 0; i < named + ids; ++i) {
      const uint8_t* e = t + kTableHeader + kEntrySize * i;
      const uint32_t nameField = GetLe32(e);
      const uint32_t target = GetLe32(e + 4);
      ResKey key;
      if ((nameField & kHigh) != 0) {
        if (i >= named) return "resource table at offset " + Num(off) + ": a named entry among the IDs";
        key.named = true;
        std::string why = Name(nameField & ~kHigh, key.name);
        if (!why.empty()) return why;
        if (i > 0 && key == prev) return "resource table at offset " + Num(off) + ": a name given twice";
      } else {
        if (i < named) return "resource table at offset " + Num(off) + ": an ID entry among the named ones";
        if (nameField > 0xFFFF)
          return "resource table at offset " + Num(off) + ": ID " + Num(nameField) + " past 65535";
        key.id = uint16_t(nameField);
        if (i > named && key.id <= prev.id)
          return "resource table at offset " + Num(off) + ": IDs not in ascending order";
      }
      prev = key;
      if (level == 1) path.type = key;
      if (level == 2) path.name = key;
      if (level < 3) {
        if ((target & kHigh) == 0)
          return "resource " + Where(path, level) + " has data where the tree needs a table on level " + Num(level + 1);
        std::string why = Table(target & ~kHigh, level + 1, path);
        if (!why.empty()) return why;
        continue;
      }
      if (key.named) return "resource " + Where(path, 2) + " has a named language";
      path.language = key.id;
      if ((target & kHigh) != 0) return "resource " + Where(path, 3) + " has a fourth level of tables";
      std::string why = Data(target, path);
      if (!why.empty()) return why;
    }
    return "";
  }

 private:
  std::string Name(uint32_t off, std::u16string& name) {
    if (uint64_t(off) + 2 > limit_) return "resource name at offset " + Num(off) + " runs past the directory";
    const unsigned len = GetLe16(file_ + base_ + off);
    if (uint64_t(off) + 2 + 2 * uint64_t(len) > limit_)
      return "resource name at offset " + Num(off) + " runs past the directory";
    name.clear();
    for (unsigned i = 0; i < len; ++i) name += char16_t(GetLe16(file_ + base_ + off + 2 + 2 * i));
    return "";
  }

  std::string Data(uint32_t off, Resource& path) {
    if (uint64_t(off) + kDataEntrySize > limit_)
      return "resource " + Where(path, 3) + ": its data entry runs past the directory";
    const uint8_t* d = file_ + base_ + off;
    const uint32_t rva = GetLe32(d);
    const uint32_t size = GetLe32(d + 4);
    size_t at = 0;
    if (!pe_.RvaToOffset(rva, size, at))
      return "resource " + Where(path, 3) + ": its " + Num(size) + " bytes at RVA " + Num(rva) +
             " lie outside the sections' data";
    // Blocks of a sound tree do not overlap, so together they fit in the
    // file; a crafted tree naming one block many times does not.
    total_ += size;
    if (total_ > size_) return "the resources' data add up to more bytes than the file has";
    Resource r = path;
    r.codePage = GetLe32(d + 8);
    r.data.assign(file_ + at, file_ + at + size);
    out_.push_back(std::move(r));
    return "";
  }

  static std::string Where(const Resource& r, int levels) {
    std::string s = "type " + ResKeyText(r.type);
    if (levels >= 2) s += " name " + ResKeyText(r.name);
    if (levels >= 3) s += " language " + Num(r.language);
    return s;
  }

  const uint8_t* file_;
  size_t size_;
  const PeLayout& pe_;
  size_t base_;
  uint32_t limit_;
  std::vector<Resource>& out_;
  std::set<uint32_t> seen_;
  uint64_t total_ = 0;
};

bool ResourceLess(const Resource& a, const Resource& b) {
  if (a.type != b.type) return ResKeyLess(a.type, b.type);
  if (a.name != b.name) return ResKeyLess(a.name, b.name);
  return a.language < b.language;
}

}  // namespace

bool ResKeyLess(const ResKey& a, const ResKey& b) {
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = FoldAscii(a.name[i]);
    const char16_t y = FoldAscii(b.name[i]);
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

std::string ResKeyText(const ResKey& k) { return k.named ? Utf16ToUtf8(k.name) : "#" + std::to_string(k.id); }

std::string ReadResources(const uint8_t* file, size_t size, const PeLayout& pe, std::vector<Resource>& out) {
  out.clear();
  const DataDirectory dir = pe.Directory(kDirResource);
  if (dir.rva == 0 && dir.size == 0) return "";
  size_t base = 0;
  if (dir.size < kTableHeader || !pe.RvaToOffset(dir.rva, dir.size, base) || base + dir.size > size)
    return "the resource directory (RVA " + Num(dir.rva) + ", " + Num(dir.size) +
           " bytes) lies outside the sections' data";
  TreeReader reader(file, size, pe, base, dir.size, out);
  Resource path;
  std::string why = reader.Table(0, 1, path);
  if (!why.empty()) out.clear();
  return why;
}

std::vector<uint8_t> BuildResourceSection(std::vector<Resource> resources, uint32_t rva) {
  std::sort(resources.begin(), resources.end(), ResourceLess);
  for (size_t i = 1; i < resources.size(); ++i) {
    const Resource& a = resources[i - 1];
    const Resource& b = resources[i];
    if (a.type == b.type && a.name == b.name && a.language == b.language)
      throw PackError("two resources of type " + ResKeyText(a.type) + " name " + ResKeyText(a.name) + " language " +
                      Num(a.language));
  }
  // The tree: resources[first, last) of each type, and of each name within it.
  struct Span {
    size_t first, last;
  };
  std::vector<Span> types;
  std::vector<std::vector<Span>> names;
  for (size_t i = 0; i < resources.size(); ++i) {
    if (types.empty() || resources[i].type != resources[types.back().first].type) {
      types.push_back({i, i});
      names.emplace_back();
    }
    types.back().last = i + 1;
    std::vector<Span>& n = names.back();
    if (n.empty() || resources[i].name != resources[n.back().first].name) n.push_back({i, i});
    n.back().last = i + 1;
  }

  // Offsets: root, type tables, name tables, strings, data entries, data.
  size_t off = kTableHeader + kEntrySize * types.size();
  std::vector<size_t> typeTable;
  for (size_t t = 0; t < types.size(); ++t) {
    typeTable.push_back(off);
    off += kTableHeader + kEntrySize * names[t].size();
  }
  std::vector<std::vector<size_t>> nameTable(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    for (const Span& n : names[t]) {
      nameTable[t].push_back(off);
      off += kTableHeader + kEntrySize * (n.last - n.first);
    }
  }
  std::vector<size_t> typeString(types.size(), 0);
  std::vector<std::vector<size_t>> nameString(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    const ResKey& k = resources[types[t].first].type;
    if (k.named) {
      typeString[t] = off;
      off += 2 + 2 * k.name.size();
    }
    for (const Span& n : names[t]) {
      const ResKey& nk = resources[n.first].name;
      nameString[t].push_back(nk.named ? off : 0);
      if (nk.named) off += 2 + 2 * nk.name.size();
    }
  }
  off = (off + 3) & ~size_t(3);
  const size_t entries = off;
  off += kDataEntrySize * resources.size();
  std::vector<size_t> data;
  for (const Resource& r : resources) {
    off = (off + 7) & ~size_t(7);
    data.push_back(off);
    off += r.data.size();
  }
  if (off >= (size_t(1) << 31)) throw PackError("the resources pass 2 GiB");

  std::vector<uint8_t> out(off, 0);
  auto put16 = [&](size_t at, uint32_t v) { PutLe16(out.data() + at, uint16_t(v)); };
  auto put32 = [&](size_t at, uint32_t v) { PutLe32(out.data() + at, v); };
  auto putString = [&](size_t at, const std::u16string& s) {
    put16(at, uint32_t(s.size()));
    for (size_t i = 0; i < s.size(); ++i) put16(at + 2 + 2 * i, s[i]);
  };
  // A table header and the entry keys; `named` entries come first by the sort.
  auto table = [&](size_t at, const std::vector<const ResKey*>& keys, const std::vector<size_t>& strings) {
    size_t named = 0;
    for (const ResKey* k : keys) named += k->named;
    put16(at + kTableNamedEntries, uint32_t(named));
    put16(at + kTableIdEntries, uint32_t(keys.size() - named));
    for (size_t i = 0; i < keys.size(); ++i)
      put32(at + kTableHeader + kEntrySize * i, keys[i]->named ? kHigh | uint32_t(strings[i]) : keys[i]->id);
  };
  auto target = [&](size_t at, size_t i, uint32_t v) { put32(at + kTableHeader + kEntrySize * i + 4, v); };

  std::vector<const ResKey*> typeKeys;
  for (const Span& t : types) typeKeys.push_back(&resources[t.first].type);
  table(0, typeKeys, typeString);
  for (size_t t = 0; t < types.size(); ++t) {
    target(0, t, kHigh | uint32_t(typeTable[t]));
    std::vector<const ResKey*> nameKeys;
    for (const Span& n : names[t]) nameKeys.push_back(&resources[n.first].name);
    table(typeTable[t], nameKeys, nameString[t]);
    if (resources[types[t].first].type.named) putString(typeString[t], resources[types[t].first].type.name);
    for (size_t n = 0; n < names[t].size(); ++n) {
      target(typeTable[t], n, kHigh | uint32_t(nameTable[t][n]));
      if (nameKeys[n]->named) putString(nameString[t][n], nameKeys[n]->name);
      const Span& s = names[t][n];
      const size_t at = nameTable[t][n];
      put16(at + kTableIdEntries, uint32_t(s.last - s.first));
      for (size_t i = s.first; i < s.last; ++i) {
        const size_t e = entries + kDataEntrySize * i;
        put32(at + kTableHeader + kEntrySize * (i - s.first), resources[i].language);
        target(at, i - s.first, uint32_t(e));
        put32(e, rva + uint32_t(data[i]));
        put32(e + 4, uint32_t(resources[i].data.size()));
        put32(e + 8, resources[i].codePage);
        std::copy(resources[i].data.begin(), resources[i].data.end(), out.begin() + long(data[i]));
      }
    }
  }
  return out;
}

}  // namespace dariza::pack
