// The resource section rebuild: the resource tree read and laid out again,
// the new section placed last with the headers made consistent and every
// other byte kept, on small images of our own and on the stub itself; and
// the damaged trees and images it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "core/Bytes.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "pack_image_fixture.h"
#include "pe/IconFile.h"
#include "pe/PeImage.h"
#include "pe/PeResources.h"
#include "pe/ResourceSection.h"
#include "pe/StubFace.h"
#include "pe/VersionInfo.h"

using namespace dariza::pack;
using packtest::MakeImage;
using packtest::Put32;
using packtest::RelocBlock;
using packtest::SectionSpec;

namespace {

PeLayout Layout(const std::vector<uint8_t>& image) {
  PeLayout pe;
  std::string why = ReadPeLayout(image.data(), image.size(), pe);
  EXPECT_EQ(why, "");
  return pe;
}

std::vector<Resource> Read(const std::vector<uint8_t>& image) {
  std::vector<Resource> rs;
  std::string why = ReadResources(image.data(), image.size(), Layout(image), rs);
  EXPECT_EQ(why, "");
  return rs;
}

// Resources as comparable rows, in directory order.
std::vector<std::string> Rows(std::vector<Resource> rs) {
  std::sort(rs.begin(), rs.end(), [](const Resource& a, const Resource& b) {
    if (a.type != b.type) return ResKeyLess(a.type, b.type);
    if (a.name != b.name) return ResKeyLess(a.name, b.name);
    return a.language < b.language;
  });
  std::vector<std::string> rows;
  for (const Resource& r : rs)
    rows.push_back(ResKeyText(r.type) + "/" + ResKeyText(r.name) + "/" + std::to_string(r.language) + "/cp" +
                   std::to_string(r.codePage) + "/" + std::string(r.data.begin(), r.data.end()));
  return rows;
}

std::vector<uint8_t> RawOf(const std::vector<uint8_t>& image, const PeSection& s) {
  return {image.begin() + s.rawPointer, image.begin() + s.rawPointer + s.rawSize};
}

const PeSection* Find(const PeLayout& pe, const std::string& name, size_t nth = 0) {
  for (const PeSection& s : pe.sections)
    if (s.name == name && nth-- == 0) return &s;
  return nullptr;
}

uint32_t Opt32(const std::vector<uint8_t>& image, const PeLayout& pe, size_t field) {
  return packtest::Get32(image, pe.optional + field);
}

std::vector<uint8_t> Code() { return std::vector<uint8_t>(0x300, 0xC3); }

// What every rebuilt image must satisfy: the resources read back as given,
// from the last section, which the data directory names; sections follow
// each other without gaps; SizeOfImage and the checksum agree; the optional
// header is otherwise unchanged.
void ExpectConsistent(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                      const std::vector<Resource>& resources) {
  const PeLayout a = Layout(after);
  const PeLayout b = Layout(before);
  ASSERT_FALSE(a.sections.empty());
  EXPECT_EQ(Rows(Read(after)), Rows(resources));
  const PeSection& last = a.sections.back();
  const DataDirectory dir = a.Directory(kDirResource);
  EXPECT_EQ(dir.rva, last.virtualAddress);
  EXPECT_EQ(dir.size, last.virtualSize);
  EXPECT_EQ(last.name, ".rsrc");
  for (size_t i = 1; i < a.sections.size(); ++i) {
    const PeSection& p = a.sections[i - 1];
    EXPECT_EQ(a.sections[i].virtualAddress, packtest::AlignTo(uint64_t(p.virtualAddress) + p.Span(), 0x1000))
        << a.sections[i].name << " does not follow " << p.name;
    if (a.sections[i].rawSize) {
      EXPECT_GE(a.sections[i].rawPointer, p.rawPointer + p.rawSize);
    }
  }
  for (const PeSection& s : a.sections) EXPECT_EQ(s.rawPointer % 0x200, 0u) << s.name;
  EXPECT_EQ(a.rawEnd, after.size());
  EXPECT_EQ(Opt32(after, a, kOptSizeOfImage), packtest::AlignTo(uint64_t(last.virtualAddress) + last.Span(), 0x1000));
  EXPECT_EQ(Opt32(after, a, kOptCheckSum), PeChecksum(after.data(), after.size(), a.optional + kOptCheckSum));
  EXPECT_EQ(CheckFace(after), "");
  // Only the fields the change needs differ in the optional header.
  for (size_t i = 0; i < b.optionalSize; ++i) {
    const size_t field = i & ~size_t(3);
    const bool may =
        field == kOptSizeOfInitializedData || field == kOptSizeOfImage || field == kOptCheckSum ||
        (b.optional + i >= b.DirectoryPos(kDirResource) && b.optional + i < b.DirectoryPos(kDirResource) + 8) ||
        (b.optional + i >= b.DirectoryPos(kDirBaseReloc) && b.optional + i < b.DirectoryPos(kDirBaseReloc) + 4);
    if (!may) {
      ASSERT_EQ(after[b.optional + i], before[b.optional + i]) << "optional header byte " << i;
    }
  }
}

}  // namespace

TEST(PackResources, TreeReadsBackWhatWasLaidOutInAnyOrder) {
  std::vector<Resource> rs = packtest::SampleResources();
  const std::vector<uint8_t> image = MakeImage({{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}}, rs);
  EXPECT_EQ(Rows(Read(image)), Rows(rs));
  std::reverse(rs.begin(), rs.end());
  EXPECT_EQ(BuildResourceSection(rs, 0x2000), BuildResourceSection(packtest::SampleResources(), 0x2000));
  rs.push_back(rs.front());
  EXPECT_THROW(BuildResourceSection(rs, 0x2000), PackError);
}

TEST(PackResources, RebuildPlacesTheSectionLastAndKeepsEverythingElse) {
  const std::vector<Resource> sample = packtest::SampleResources();
  std::vector<Resource> wanted = sample;
  wanted.push_back(packtest::Res(ResKey::Id(10), ResKey::Id(5), 1033, std::vector<uint8_t>(3000, 'n')));
  wanted.erase(wanted.begin() + 5);  // one "MYDATA/Config" language goes

  const std::vector<uint8_t> data(0x280, 0x5A);
  const std::vector<uint8_t> relocs = RelocBlock(0x1000, {0x10, 0x20, 0x2FC});
  const std::vector<uint8_t> intoResources = RelocBlock(0x2000, {0x8});
  struct Case {
    const char* name;
    std::vector<SectionSpec> sections;
    bool rebuiltInPlace;  // the old section goes; else the new one is added after the last
  } cases[] = {
      {"resources last", {{".text", Code(), 0x60000020}, {".data", data}, {".rsrc", {}, 0x40000040, 2, true}}, true},
      {"base relocations after the resources",
       {{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}, {".reloc", relocs, 0x42000040, 5}},
       true},
      {"data after the resources",
       {{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}, {".data", data, 0xC0000040}},
       false},
      {"a relocation patches the resource section",
       {{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}, {".reloc", intoResources, 0x42000040, 5}},
       false},
      {"no resources yet", {{".text", Code(), 0x60000020}, {".reloc", relocs, 0x42000040, 5}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> before = MakeImage(c.sections, sample);
    const std::vector<uint8_t> after = ReplaceResourceSection(before, wanted);
    ExpectConsistent(before, after, wanted);
    const PeLayout b = Layout(before), a = Layout(after);
    const PeSection* oldRes = Find(b, ".rsrc");
    EXPECT_EQ(a.sections.size(), b.sections.size() + (c.rebuiltInPlace ? 0 : 1));
    for (const PeSection& s : b.sections) {
      if (&s == oldRes && c.rebuiltInPlace) continue;
      const PeSection* kept = Find(a, s.name);
      ASSERT_NE(kept, nullptr) << s.name;
      EXPECT_EQ(RawOf(after, *kept), RawOf(before, s)) << s.name;
      EXPECT_EQ(kept->characteristics, s.characteristics) << s.name;
      if (s.name != ".reloc") {
        EXPECT_EQ(kept->virtualAddress, s.virtualAddress) << s.name;
      }
    }
    // The relocation directory follows its section wherever it went.
    if (const PeSection* rel = Find(a, ".reloc")) {
      EXPECT_EQ(a.Directory(kDirBaseReloc).rva, rel->virtualAddress);
    }
    const uint32_t oldRaw = oldRes && c.rebuiltInPlace ? oldRes->rawSize : 0;
    EXPECT_EQ(Opt32(after, a, kOptSizeOfInitializedData),
              Opt32(before, b, kOptSizeOfInitializedData) - oldRaw + a.sections.back().rawSize);
  }
}

TEST(PackResources, RefusesImagesItCannotRebuild) {
  const std::vector<Resource> rs = packtest::SampleResources();
  const std::vector<SectionSpec> plain = {{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}};
  std::vector<uint8_t> appended = MakeImage(plain, rs);
  appended.insert(appended.end(), 16, 'x');
  std::vector<uint8_t> signedImage = MakeImage(plain, rs);
  Put32(signedImage, 0x44 + 20 + 96 + 8 * 4, uint32_t(signedImage.size()));
  Put32(signedImage, 0x44 + 20 + 96 + 8 * 4 + 4, 8);
  // Five sections fill a 0x200-byte header: no room for a sixth.
  std::vector<SectionSpec> five(5, {".data", std::vector<uint8_t>(16, 1)});
  std::vector<uint8_t> smallAlignment = MakeImage(plain, rs);
  Put32(smallAlignment, 0x44 + 20 + 32, 0x200);
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* message;
  } cases[] = {
      {"bytes after the last section", appended, "16 bytes follow the image's last section"},
      {"signed", signedImage, "is signed"},
      {"no room for a section header", MakeImage(five, {}, 0x200), "no room for another section header"},
      {"section alignment below a page", smallAlignment, "not ones the resource rebuild supports"},
      {"not a PE file", std::vector<uint8_t>(100, 0), "not a PE file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      ReplaceResourceSection(c.image, rs);
      ADD_FAILURE() << "accepted";
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(PackResources, DamagedTreesAreNamed) {
  const std::vector<Resource> rs = packtest::SampleResources();
  const std::vector<uint8_t> good = MakeImage({{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}}, rs);
  const PeLayout pe = Layout(good);
  const size_t base = Find(pe, ".rsrc")->rawPointer;
  auto u32 = [&](std::vector<uint8_t>& f, size_t rel) -> uint32_t { return packtest::Get32(f, base + rel); };
  // Named types come first: root entry 0 is "MYDATA", entry 1 RT_ICON,
  // entry 2 RT_GROUP_ICON; an entry's name field is at 16 + 8i, its target 4 on.
  auto firstDataEntry = [&](std::vector<uint8_t>& f) {
    const uint32_t type = u32(f, 16 + 12) & 0x7FFFFFFF;  // RT_ICON's table
    const uint32_t name = u32(f, type + 16 + 4) & 0x7FFFFFFF;
    return size_t(u32(f, name + 16 + 4));
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"a table past the directory", [&](std::vector<uint8_t>& f) { Put32(f, base + 16 + 12, 0x80FFFFF0); },
       "runs past the directory"},
      {"a table reached twice", [&](std::vector<uint8_t>& f) { Put32(f, base + 16 + 12, 0x80000000); },
       "is reached twice"},
      {"IDs out of order", [&](std::vector<uint8_t>& f) { Put32(f, base + 16 + 8, 20); }, "not in ascending order"},
      {"data where a table belongs",
       [&](std::vector<uint8_t>& f) { Put32(f, base + 16 + 12, u32(f, 16 + 12) & 0x7FFFFFFF); },
       "needs a table on level 2"},
      {"a fourth level",
       [&](std::vector<uint8_t>& f) {
         const uint32_t type = u32(f, 16 + 12) & 0x7FFFFFFF;
         const uint32_t name = u32(f, type + 16 + 4) & 0x7FFFFFFF;
         Put32(f, base + name + 16 + 4, 0x80000000 | name);
       },
       "fourth level"},
      {"data outside the sections", [&](std::vector<uint8_t>& f) { Put32(f, base + firstDataEntry(f), 0x00F00000); },
       "lie outside the sections' data"},
      {"one block named by every data entry",
       [&](std::vector<uint8_t>& f) {
         // The three "MYDATA" entries come before RT_ICON's in the layout.
         const size_t entries = firstDataEntry(f) - 3 * 16;
         for (size_t i = 0; i < rs.size(); ++i) {
           Put32(f, base + entries + 16 * i, Find(pe, ".rsrc")->virtualAddress);
           Put32(f, base + entries + 16 * i + 4, Find(pe, ".rsrc")->virtualSize);
         }
       },
       "add up to more bytes than the file has"},
      {"a directory larger than its section",
       [&](std::vector<uint8_t>& f) { Put32(f, pe.DirectoryPos(kDirResource) + 4, 0x10000); }, "lies outside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> f = good;
    c.damage(f);
    std::vector<Resource> out;
    const std::string why = ReadResources(f.data(), f.size(), Layout(f), out);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_NE(CheckFace(f).find(c.message), std::string::npos);
  }

  // Sound trees whose icon group or version resource is not.
  std::vector<Resource> missing = rs;
  missing[1].name = ResKey::Id(9);  // the group still names icon 1
  std::vector<Resource> shortVersion = rs;
  shortVersion[4].data.resize(40);
  for (const auto& [bad, message] :
       {std::make_pair(missing, "names icon #1, which is missing"), std::make_pair(shortVersion, "version resource")}) {
    const std::vector<uint8_t> f = MakeImage({{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}}, bad);
    EXPECT_NE(CheckFace(f).find(message), std::string::npos) << CheckFace(f);
  }
}

// The stub as the cross build links it: windres made its resources, ld its
// headers. Our readers and writers must agree with both.
class PackStubResources : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(RegularFileSize(DARIZA_STUB), 0) << "the stub is not built: " << DARIZA_STUB;
    stub = ReadFileBytes(DARIZA_STUB);
  }
  std::vector<uint8_t> stub;
};

TEST_F(PackStubResources, ReadersAgreeWithTheLinkerAndTheResourceCompiler) {
  const PeLayout pe = Layout(stub);
  EXPECT_EQ(Opt32(stub, pe, kOptCheckSum), PeChecksum(stub.data(), stub.size(), pe.optional + kOptCheckSum));
  std::map<std::string, std::vector<uint8_t>> byKey;
  for (const Resource& r : Read(stub)) byKey[ResKeyText(r.type) + "/" + ResKeyText(r.name)] = r.data;
  EXPECT_EQ(byKey["#24/#1"], ReadFileBytes(DARIZA_SOURCE "/src/startup/setup.manifest"));

  std::vector<IconImage> images;
  ASSERT_EQ(ParseIcoFile(ReadFileBytes(DARIZA_SOURCE "/src/startup/setup.ico"), images), "");
  ASSERT_EQ(images.size(), 3u);  // 16, 32 and 256 pixels
  EXPECT_EQ(byKey["#14/#1"], EncodeIconGroup(images, {1, 2, 3}));
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(byKey["#3/#" + std::to_string(i + 1)], images[i].data);

  VersionInfo v;
  const std::vector<uint8_t>& version = byKey["#16/#1"];
  ASSERT_EQ(DecodeVersionInfo(version.data(), version.size(), v), "");
  EXPECT_EQ(EncodeVersionInfo(v), version);
  EXPECT_EQ(FormatVersion(v.productVersionMs, v.productVersionLs), "1.0.0.0");
  EXPECT_EQ(v.table, u"040904B0");
  EXPECT_EQ(v.translations, std::vector<uint32_t>{0x04B00409});
}

TEST_F(PackStubResources, RebuildMovesTheRelocationsAndKeepsTheResources) {
  const std::vector<Resource> rs = Read(stub);
  const std::vector<uint8_t> after = ReplaceResourceSection(stub, rs);
  ExpectConsistent(stub, after, rs);
  const PeLayout b = Layout(stub), a = Layout(after);
  EXPECT_EQ(a.sections.size(), b.sections.size());
  const PeSection* rel = Find(b, ".reloc");
  ASSERT_NE(rel, nullptr);
  EXPECT_EQ(RawOf(after, *Find(a, ".reloc")), RawOf(stub, *rel));
  // Every section but the resources keeps its bytes and, below them, its place.
  for (const PeSection& s : b.sections) {
    if (s.name == ".rsrc" || s.name == ".reloc") continue;
    const PeSection* k = Find(a, s.name);
    ASSERT_NE(k, nullptr) << s.name;
    EXPECT_EQ(k->virtualAddress, s.virtualAddress) << s.name;
    EXPECT_EQ(RawOf(after, *k), RawOf(stub, s)) << s.name;
  }
}

// Every byte of the directory tables, entries and data entries changed in
// turn: each reading ends with a verdict, never outside the file (the
// sanitizer build watches the reads).
TEST(PackResources, EveryChangedDirectoryByteEndsInAVerdict) {
  const std::vector<uint8_t> good =
      MakeImage({{".text", Code(), 0x60000020}, {".rsrc", {}, 0x40000040, 2, true}}, packtest::SampleResources());
  const PeLayout pe = Layout(good);
  const PeSection* rsrc = Find(pe, ".rsrc");
  ASSERT_NE(rsrc, nullptr);
  size_t faults = 0;
  for (size_t at = rsrc->rawPointer; at < rsrc->rawPointer + 0x200; ++at) {
    for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::vector<uint8_t> f = good;
      if (f[at] == value) continue;
      f[at] = value;
      std::string verdict;
      ASSERT_NO_THROW(verdict = CheckFace(f)) << "byte " << at;
      faults += !verdict.empty();
      std::ostringstream listing;
      ASSERT_NO_THROW(PrintFace(f, listing));
      EXPECT_EQ(listing.str().rfind("icon: ", 0), 0u) << listing.str();
    }
  }
  EXPECT_GT(faults, 0u);
}
