// Writing the icon and the version information into the stub, and reading
// them back.
#include "pe/StubFace.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/CodePage.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "pe/IconFile.h"
#include "pe/PeImage.h"
#include "pe/PeResources.h"
#include "pe/ResourceSection.h"
#include "pe/Utf16.h"
#include "pe/VersionInfo.h"

namespace dariza::pack {

const char* const kVersionKeys[7] = {"ProductName",     "ProductVersion", "FileVersion",     "CompanyName",
                                     "FileDescription", "LegalCopyright", "OriginalFilename"};

namespace {

std::string KnownKeys() {
  std::string s;
  for (const char* k : kVersionKeys) s += (s.empty() ? "" : ", ") + std::string(k);
  return s;
}

std::string Num(uint64_t v) { return std::to_string(v); }

std::u16string Wide(const std::string& utf8) {
  std::u16string w;
  Utf8ToUtf16(utf8, w);  // the fields were checked
  return w;
}

// The first resource of `type` in directory order, or nullptr.
const Resource* First(const std::vector<Resource>& rs, uint16_t type) {
  const Resource* best = nullptr;
  for (const Resource& r : rs) {
    if (!r.type.IsId(type)) continue;
    if (!best || ResKeyLess(r.name, best->name) || (r.name == best->name && r.language < best->language)) best = &r;
  }
  return best;
}

const Resource* FindIcon(const std::vector<Resource>& rs, uint16_t id) {
  for (const Resource& r : rs)
    if (r.type.IsId(kRtIcon) && r.name.IsId(id)) return &r;
  return nullptr;
}

void RemoveAll(std::vector<Resource>& rs, uint16_t type, const ResKey& name) {
  rs.erase(std::remove_if(rs.begin(), rs.end(), [&](const Resource& r) { return r.type.IsId(type) && r.name == name; }),
           rs.end());
}

// The icon takes the place of the first icon group (all its languages);
// the images only that group named go, the new ones take the lowest free IDs.
void SetIcon(std::vector<Resource>& rs, std::vector<IconImage> images, const std::string& stubPath) {
  ResKey groupName = ResKey::Id(1);
  uint16_t language = kLangEnglishUs;
  std::set<uint16_t> dropped;
  if (const Resource* old = First(rs, kRtGroupIcon)) {
    groupName = old->name;
    language = old->language;
    for (const Resource& r : rs) {
      if (!r.type.IsId(kRtGroupIcon) || r.name != groupName) continue;
      std::vector<IconGroupEntry> entries;
      std::string why = DecodeIconGroup(r.data.data(), r.data.size(), entries);
      if (!why.empty())
        throw PackError("stub " + stubPath + ": its icon group " + ResKeyText(groupName) + " is " + why);
      for (const IconGroupEntry& e : entries) dropped.insert(e.id);
    }
    RemoveAll(rs, kRtGroupIcon, groupName);
    for (const Resource& r : rs) {
      std::vector<IconGroupEntry> entries;
      if (r.type.IsId(kRtGroupIcon) && DecodeIconGroup(r.data.data(), r.data.size(), entries).empty())
        for (const IconGroupEntry& e : entries) dropped.erase(e.id);
    }
    rs.erase(std::remove_if(
                 rs.begin(), rs.end(),
                 [&](const Resource& r) { return r.type.IsId(kRtIcon) && !r.name.named && dropped.count(r.name.id); }),
             rs.end());
  }
  std::set<uint16_t> used;
  for (const Resource& r : rs)
    if (r.type.IsId(kRtIcon) && !r.name.named) used.insert(r.name.id);
  std::vector<uint16_t> ids;
  for (uint32_t id = 1; ids.size() < images.size(); ++id) {
    if (id > 0xFFFF)
      throw PackError("stub " + stubPath + ": no free icon IDs left for " + Num(images.size()) + " images");
    if (!used.count(uint16_t(id))) ids.push_back(uint16_t(id));
  }
  Resource group;
  group.type = ResKey::Id(kRtGroupIcon);
  group.name = groupName;
  group.language = language;
  group.data = EncodeIconGroup(images, ids);
  for (size_t i = 0; i < images.size(); ++i) {
    Resource icon;
    icon.type = ResKey::Id(kRtIcon);
    icon.name = ResKey::Id(ids[i]);
    icon.language = language;
    icon.data = std::move(images[i].data);
    rs.push_back(std::move(icon));
  }
  rs.push_back(std::move(group));
}

// The fields are written over the first version resource's strings (or a
// new table when the stub has none); the other strings stay.
void SetVersion(std::vector<Resource>& rs, const std::vector<VersionField>& fields, unsigned codePage,
                const std::string& stubPath) {
  VersionInfo v;
  ResKey name = ResKey::Id(1);
  uint16_t language = kLangEnglishUs;
  if (const Resource* old = First(rs, kRtVersion)) {
    std::string why = DecodeVersionInfo(old->data.data(), old->data.size(), v);
    if (!why.empty()) throw PackError("stub " + stubPath + ": " + why);
    name = old->name;
    language = old->language;
  }
  auto set = [&](const std::string& key, const std::string& value) {
    const std::u16string k = Wide(key);
    for (auto& kv : v.strings) {
      if (kv.first == k) {
        kv.second = Wide(value);
        return;
      }
    }
    v.strings.emplace_back(k, Wide(value));
  };
  auto given = [&](const char* key) -> const VersionField* {
    for (const VersionField& f : fields)
      if (f.key == key) return &f;
    return nullptr;
  };
  for (const char* key : kVersionKeys)
    if (const VersionField* f = given(key)) set(key, f->value);
  if (const VersionField* product = given("ProductVersion")) {
    ParseFourNumbers(product->value, v.productVersionMs, v.productVersionLs);
    v.fileVersionMs = v.productVersionMs;
    v.fileVersionLs = v.productVersionLs;
    if (!given("FileVersion")) set("FileVersion", product->value);
  }
  if (codePage != 1252) {
    // The language stays the table's; its code page becomes the package's.
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string table = v.table.size() == 8 ? v.table.substr(0, 4) : u"0409";
    for (int shift = 12; shift >= 0; shift -= 4) table += hex[(codePage >> shift) & 15];
    uint32_t language = 0;
    for (size_t i = 0; i < 4; ++i) {
      const char16_t c = table[i];
      language = language << 4 | uint32_t(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
    }
    v.table = table;
    v.translations = {codePage << 16 | (language & 0xFFFF)};
  }
  RemoveAll(rs, kRtVersion, name);
  Resource r;
  r.type = ResKey::Id(kRtVersion);
  r.name = name;
  r.language = language;
  r.data = EncodeVersionInfo(v);
  rs.push_back(std::move(r));
}

// The image's layout and resources, or the fault.
std::string ReadImageResources(const std::vector<uint8_t>& file, PeLayout& pe, std::vector<Resource>& rs) {
  std::string why = ReadPeLayout(file.data(), file.size(), pe);
  if (!why.empty()) return "program image: " + why;
  why = ReadResources(file.data(), file.size(), pe, rs);
  return why.empty() ? "" : "resource section: " + why;
}

}  // namespace

VersionField ParseVersionOption(const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq == std::string::npos) throw PackError("--version-info wants KEY=VALUE, got '" + arg + "'");
  VersionField f{arg.substr(0, eq), arg.substr(eq + 1)};
  if (std::find(std::begin(kVersionKeys), std::end(kVersionKeys), f.key) == std::end(kVersionKeys))
    throw PackError("unknown version key '" + f.key + "' (known: " + KnownKeys() + ")");
  return f;
}

void CheckVersionFields(const std::vector<VersionField>& fields) {
  std::set<std::string> seen;
  for (const VersionField& f : fields) {
    if (std::find(std::begin(kVersionKeys), std::end(kVersionKeys), f.key) == std::end(kVersionKeys))
      throw PackError("unknown version key '" + f.key + "' (known: " + KnownKeys() + ")");
    if (!seen.insert(f.key).second) throw PackError("version key " + f.key + " given twice");
    if (f.value.empty()) throw PackError("version key " + f.key + " has an empty value");
    std::u16string w;
    if (!Utf8ToUtf16(f.value, w)) throw PackError("the value of " + f.key + " is not UTF-8 text");
    for (char16_t c : w)
      if (c < 0x20 || c == 0x7F) throw PackError("the value of " + f.key + " holds a control character");
    uint32_t ms, ls;
    if (f.key == "ProductVersion" && !ParseFourNumbers(f.value, ms, ls))
      throw PackError("ProductVersion '" + f.value + "' is not four numbers of 0..65535 separated by dots (1.2.3.4)");
  }
}

std::vector<uint8_t> ApplyFace(const std::vector<uint8_t>& stub, const FaceOptions& o, const std::string& stubPath) {
  if (o.Empty()) return stub;
  CheckVersionFields(o.versionInfo);
  std::vector<IconImage> images;
  if (!o.icon.empty()) {
    std::string why = ParseIcoFile(ReadFileBytes(o.icon), images);
    if (!why.empty()) throw PackError(o.icon + ": " + why);
  }
  PeLayout pe;
  std::vector<Resource> rs;
  std::string why = ReadImageResources(stub, pe, rs);
  if (!why.empty()) throw PackError("stub " + stubPath + ": " + why);
  if (!images.empty()) SetIcon(rs, std::move(images), stubPath);
  if (!o.versionInfo.empty() || o.codePage != 1252) SetVersion(rs, o.versionInfo, o.codePage, stubPath);
  try {
    return ReplaceResourceSection(stub, rs);
  } catch (const PackError& e) {
    throw PackError("stub " + stubPath + ": " + e.what());
  }
}

std::string CheckFace(const std::vector<uint8_t>& file) {
  PeLayout pe;
  std::vector<Resource> rs;
  std::string why = ReadImageResources(file, pe, rs);
  if (!why.empty()) return why;
  const DataDirectory dir = pe.Directory(kDirResource);
  if (uint64_t(dir.rva) + dir.size > pe.sizeOfImage)
    return "resource section: the directory ends past SizeOfImage (" + Num(pe.sizeOfImage) + ")";
  std::map<uint16_t, size_t> iconSizes;
  for (const Resource& r : rs)
    if (r.type.IsId(kRtIcon) && !r.name.named) iconSizes.emplace(r.name.id, r.data.size());
  for (const Resource& r : rs) {
    const std::string what = "resource section: ";
    if (r.type.IsId(kRtGroupIcon)) {
      std::vector<IconGroupEntry> entries;
      why = DecodeIconGroup(r.data.data(), r.data.size(), entries);
      if (!why.empty()) return what + "icon group " + ResKeyText(r.name) + " is " + why;
      for (const IconGroupEntry& e : entries) {
        auto icon = iconSizes.find(e.id);
        if (icon == iconSizes.end())
          return what + "icon group " + ResKeyText(r.name) + " names icon #" + Num(e.id) + ", which is missing";
        if (icon->second != e.bytes)
          return what + "icon group " + ResKeyText(r.name) + " gives icon #" + Num(e.id) + " " + Num(e.bytes) +
                 " bytes, it has " + Num(icon->second);
      }
    } else if (r.type.IsId(kRtVersion)) {
      VersionInfo v;
      why = DecodeVersionInfo(r.data.data(), r.data.size(), v);
      if (!why.empty()) return what + why;
    }
  }
  return "";
}

unsigned RecordedCodePage(const std::vector<uint8_t>& file) {
  PeLayout pe;
  std::vector<Resource> rs;
  if (!ReadImageResources(file, pe, rs).empty()) return 1252;
  const Resource* version = First(rs, kRtVersion);
  if (!version) return 1252;
  uint32_t translations[8];
  const size_t n = ReadVersionTranslations(version->data.data(), version->data.size(), translations, 8);
  return PackageCodePage(translations, n);
}

std::vector<std::string> NeutralFaceFields(const std::vector<uint8_t>& file) {
  PeLayout pe;
  std::vector<Resource> rs;
  VersionInfo v;
  if (ReadImageResources(file, pe, rs).empty()) {
    const Resource* version = First(rs, kRtVersion);
    if (version) DecodeVersionInfo(version->data.data(), version->data.size(), v);
  }
  std::vector<std::string> neutral;
  for (const char16_t* field : {u"FileDescription", u"ProductName", u"CompanyName"}) {
    std::u16string value;
    for (const auto& [key, val] : v.strings)
      if (key == field) value = val;
    // The stub's own value, or nothing at all (blanks count as nothing).
    const bool blank = value.find_first_not_of(u' ') == std::u16string::npos;
    if (blank)
      neutral.push_back("no " + Utf16ToUtf8(field));
    else if (value == u"Setup")
      neutral.push_back(Utf16ToUtf8(field) + " \"Setup\"");
  }
  return neutral;
}

void PrintFace(const std::vector<uint8_t>& file, std::ostream& out) {
  PeLayout pe;
  std::vector<Resource> rs;
  std::string why = ReadImageResources(file, pe, rs);
  if (!why.empty()) {
    out << "icon: unreadable (" << why << ")\n";
    return;
  }
  out << "icon:";
  std::vector<IconGroupEntry> entries;
  const Resource* group = First(rs, kRtGroupIcon);
  if (!group || !DecodeIconGroup(group->data.data(), group->data.size(), entries).empty() || entries.empty())
    out << " none";
  for (size_t i = 0; i < entries.size(); ++i) {
    const IconGroupEntry& e = entries[i];
    const Resource* icon = FindIcon(rs, e.id);
    const bool png = icon && icon->data.size() >= 4 && icon->data[0] == 0x89 && icon->data[1] == 'P';
    out << (i ? ", " : " ") << e.Width() << "x" << e.Height() << " " << e.bitCount << "-bit" << (png ? " PNG" : "");
  }
  out << "\n";
  VersionInfo v;
  const Resource* version = First(rs, kRtVersion);
  if (!version || !DecodeVersionInfo(version->data.data(), version->data.size(), v).empty()) {
    out << "version: none\n";
    return;
  }
  out << "version: product " << FormatVersion(v.productVersionMs, v.productVersionLs) << ", file "
      << FormatVersion(v.fileVersionMs, v.fileVersionLs) << "\n";
  for (const auto& [key, value] : v.strings) {
    std::string k = Utf16ToUtf8(key);
    k.resize(std::max<size_t>(k.size() + 1, 18), ' ');
    out << "  " << k << Utf16ToUtf8(value) << "\n";
  }
}

}  // namespace dariza::pack
