// Small PE images of our own for the resource tests: sections chosen by the
// test (one of them may hold the resources, laid out at its address), base
// relocation blocks, icon files and a set of resources of every kind the
// stub carries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pack_fixture.h"
#include "pe/IconFile.h"
#include "pe/PeImage.h"
#include "pe/PeResources.h"
#include "pe/VersionInfo.h"

namespace packtest {

struct SectionSpec {
  std::string name;
  std::vector<uint8_t> data;  // raw contents, padded to the file alignment
  uint32_t characteristics = 0x40000040;
  int directory = -1;      // the data directory that covers the section's contents
  bool resources = false;  // contents: the image's resources laid out at the section's address
};

constexpr uint32_t kImageBase = 0x400000;

inline uint32_t AlignTo(uint64_t v, uint32_t a) { return uint32_t((v + a - 1) / a * a); }

// A PE32 GUI image with the sections in order from RVA 0x1000 (section
// alignment 0x1000, file alignment 0x200) and a checksum.
inline std::vector<uint8_t> MakeImage(const std::vector<SectionSpec>& sections,
                                      const std::vector<dariza::pack::Resource>& resources = {},
                                      uint32_t headerSize = 0x400) {
  std::vector<uint8_t> f(headerSize, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, 0x40);
  f[0x40] = 'P';
  f[0x41] = 'E';
  const size_t coff = 0x44, opt = coff + 20, table = opt + 0xE0;
  Put16(f, coff, 0x14C);
  Put16(f, coff + 2, uint16_t(sections.size()));
  Put16(f, coff + 16, 0xE0);
  Put16(f, coff + 18, 0x0102);
  Put16(f, opt, 0x10B);
  Put32(f, opt + 16, 0x1000);
  Put32(f, opt + 28, kImageBase);
  Put32(f, opt + 32, 0x1000);
  Put32(f, opt + 36, 0x200);
  Put16(f, opt + 40, 4);
  Put16(f, opt + 48, 4);
  Put32(f, opt + 60, headerSize);
  Put16(f, opt + 68, 2);
  Put16(f, opt + 70, 0x0140);
  Put32(f, opt + 72, 0x100000);
  Put32(f, opt + 76, 0x1000);
  Put32(f, opt + 80, 0x100000);
  Put32(f, opt + 84, 0x1000);
  Put32(f, opt + 92, 16);
  uint32_t va = 0x1000, initialised = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const SectionSpec& s = sections[i];
    std::vector<uint8_t> data = s.resources ? dariza::pack::BuildResourceSection(resources, va) : s.data;
    const uint32_t raw = AlignTo(data.size(), 0x200);
    const size_t h = table + 40 * i;
    for (size_t c = 0; c < s.name.size() && c < 8; ++c) f[h + c] = uint8_t(s.name[c]);
    Put32(f, h + 8, uint32_t(data.size()));
    Put32(f, h + 12, va);
    Put32(f, h + 16, raw);
    Put32(f, h + 20, raw ? uint32_t(f.size()) : 0);
    Put32(f, h + 36, s.characteristics);
    if (s.directory >= 0) {
      Put32(f, opt + 96 + 8 * size_t(s.directory), va);
      Put32(f, opt + 96 + 8 * size_t(s.directory) + 4, uint32_t(data.size()));
    }
    data.resize(raw, 0);
    f.insert(f.end(), data.begin(), data.end());
    initialised += raw;
    va = AlignTo(uint64_t(va) + (data.empty() ? 0x1000 : data.size()), 0x1000);
  }
  Put32(f, opt + 8, initialised);
  Put32(f, opt + 56, va);
  Put32(f, opt + 64, dariza::pack::PeChecksum(f.data(), f.size(), opt + 64));
  return f;
}

// One base relocation block: HIGHLOW fixups at `page` + each offset.
inline std::vector<uint8_t> RelocBlock(uint32_t page, const std::vector<uint16_t>& offsets) {
  std::vector<uint8_t> b(8 + 2 * offsets.size() + (offsets.size() % 2 ? 2 : 0), 0);
  Put32(b, 0, page);
  Put32(b, 4, uint32_t(b.size()));
  for (size_t i = 0; i < offsets.size(); ++i) Put16(b, 8 + 2 * i, uint16_t(0x3000 | offsets[i]));
  return b;
}

// A 32-bit icon bitmap: header, BGRA rows of one colour, an empty AND mask.
inline std::vector<uint8_t> IconBitmap(uint32_t size, uint32_t bgra) {
  const uint32_t mask = (size + 31) / 32 * 4 * size;
  std::vector<uint8_t> b(40 + 4 * size * size + mask, 0);
  Put32(b, 0, 40);
  Put32(b, 4, size);
  Put32(b, 8, 2 * size);
  Put16(b, 12, 1);
  Put16(b, 14, 32);
  for (uint32_t i = 0; i < size * size; ++i) Put32(b, 40 + 4 * i, bgra);
  return b;
}

// The start of a PNG file: its signature and IHDR chunk, all the builder reads.
inline std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> p = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) p.push_back(uint8_t(v >> s));
  for (uint8_t c : {8, 6, 0, 0, 0, 0, 0, 0, 0}) p.push_back(c);
  return p;
}

struct IcoEntry {
  uint8_t width, height;
  uint16_t bits;
  std::vector<uint8_t> data;
};

inline std::vector<uint8_t> MakeIco(const std::vector<IcoEntry>& images, uint16_t type = 1) {
  std::vector<uint8_t> f(6 + 16 * images.size(), 0);
  Put16(f, 2, type);
  Put16(f, 4, uint16_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const size_t e = 6 + 16 * i;
    f[e] = images[i].width;
    f[e + 1] = images[i].height;
    Put16(f, e + 4, 1);
    Put16(f, e + 6, images[i].bits);
    Put32(f, e + 8, uint32_t(images[i].data.size()));
    Put32(f, e + 12, uint32_t(f.size()));
    f.insert(f.end(), images[i].data.begin(), images[i].data.end());
  }
  return f;
}

inline dariza::pack::Resource Res(dariza::pack::ResKey type, dariza::pack::ResKey name, uint16_t lang,
                                  std::vector<uint8_t> data, uint32_t codePage = 0) {
  dariza::pack::Resource r;
  r.type = std::move(type);
  r.name = std::move(name);
  r.language = lang;
  r.codePage = codePage;
  r.data = std::move(data);
  return r;
}

inline dariza::pack::ResKey Named(const std::u16string& s) {
  dariza::pack::ResKey k;
  k.named = true;
  k.name = s;
  return k;
}

// Resources of every kind the stub carries, and a named type besides: a
// manifest, an icon group of two images, a version resource, and data
// under names in two languages.
inline std::vector<dariza::pack::Resource> SampleResources() {
  using dariza::pack::ResKey;
  std::vector<dariza::pack::IconImage> images(2);
  images[0].width = images[0].height = 16;
  images[0].bitCount = 32;
  images[0].planes = 1;
  images[0].data = IconBitmap(16, 0xFF0000FF);
  images[1].width = images[1].height = 32;
  images[1].bitCount = 32;
  images[1].planes = 1;
  images[1].data = IconBitmap(32, 0xFF00FF00);
  dariza::pack::VersionInfo v;
  v.strings = {{u"CompanyName", u"Old Company"}, {u"InternalName", u"keep-me"}, {u"ProductVersion", u"0.9.0.0"}};
  const std::string manifest = "<assembly manifestVersion=\"1.0\"/>";
  return {
      Res(ResKey::Id(dariza::pack::kRtManifest), ResKey::Id(1), 1033, {manifest.begin(), manifest.end()}, 1252),
      Res(ResKey::Id(dariza::pack::kRtIcon), ResKey::Id(1), 1033, images[0].data),
      Res(ResKey::Id(dariza::pack::kRtIcon), ResKey::Id(2), 1033, images[1].data),
      Res(ResKey::Id(dariza::pack::kRtGroupIcon), ResKey::Id(1), 1033, dariza::pack::EncodeIconGroup(images, {1, 2})),
      Res(ResKey::Id(dariza::pack::kRtVersion), ResKey::Id(1), 1033, dariza::pack::EncodeVersionInfo(v)),
      Res(Named(u"MYDATA"), Named(u"Config"), 0, {1, 2, 3}),
      Res(Named(u"MYDATA"), Named(u"Config"), 1031, {4, 5}),
      Res(Named(u"MYDATA"), ResKey::Id(7), 0, {6}),
  };
}

}  // namespace packtest
