// The installer's face through the builder: --icon and --version-info (and
// their project-file keys) written into the stub, what replaces what, what
// list shows, and the bad icons and version fields refused with nothing
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "cli/Project.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "pack_image_fixture.h"
#include "pe/IconFile.h"
#include "pe/PeResources.h"
#include "pe/ResourceSection.h"
#include "pe/StubFace.h"
#include "pe/Utf16.h"
#include "pe/VersionInfo.h"

using namespace dariza::pack;
using packtest::Fixture;
using packtest::IcoEntry;
using packtest::IconBitmap;
using packtest::MakeIco;
using packtest::Pack;
using packtest::PngHeader;
using packtest::WriteBytes;

namespace {

// The resources of the program image at the start of an installer.
std::map<std::string, std::vector<uint8_t>> ResourcesOf(const std::vector<uint8_t>& file) {
  PeLayout pe;
  std::vector<Resource> rs;
  EXPECT_EQ(ReadPeLayout(file.data(), file.size(), pe), "");
  EXPECT_EQ(ReadResources(file.data(), file.size(), pe, rs), "");
  std::map<std::string, std::vector<uint8_t>> m;
  for (const Resource& r : rs)
    m[ResKeyText(r.type) + "/" + ResKeyText(r.name) + "/" + std::to_string(r.language)] = r.data;
  return m;
}

VersionInfo VersionOf(const std::vector<uint8_t>& data) {
  VersionInfo v;
  EXPECT_EQ(DecodeVersionInfo(data.data(), data.size(), v), "");
  return v;
}

std::map<std::string, std::string> Strings(const VersionInfo& v) {
  std::map<std::string, std::string> m;
  for (const auto& [k, value] : v.strings) m[Utf16ToUtf8(k)] = Utf16ToUtf8(value);
  return m;
}

std::vector<uint8_t> TwoImageIcon() {
  return MakeIco({{16, 16, 32, IconBitmap(16, 0xFF112233)}, {0, 0, 32, PngHeader(256, 256)}});
}

// A stub that already has a face: the sample resources (icon group 1 of
// icons 1 and 2, a version resource, a manifest, named data) and a second
// icon group of its own icon 3.
std::vector<uint8_t> DressedStub() {
  std::vector<Resource> rs = packtest::SampleResources();
  std::vector<IconImage> other(1);
  other[0].width = other[0].height = 48;
  other[0].data = IconBitmap(48, 0xFFABCDEF);
  rs.push_back(packtest::Res(ResKey::Id(kRtIcon), ResKey::Id(3), 1033, other[0].data));
  rs.push_back(packtest::Res(ResKey::Id(kRtGroupIcon), ResKey::Id(2), 1033, EncodeIconGroup(other, {3})));
  return ReplaceResourceSection(packtest::MakePe(false), rs);
}

}  // namespace

TEST(PackFace, BuildWritesTheIconAndVersionIntoAStubWithout) {
  Fixture fx;
  const std::string ico = fx.dir.File("product.ico");
  WriteBytes(ico, TwoImageIcon());
  const std::string out = fx.dir.File("out.exe");
  std::vector<std::string> args = fx.BuildArgs(out);
  for (const char* a : {"--icon", ico.c_str(), "--version-info", "ProductName=Lantern Guard", "--version-info",
                        "ProductVersion=4.2.0.1234", "--version-info=LegalCopyright=\xC2\xA9 Lantern Works"})
    args.push_back(a);
  auto r = Pack(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> f = ReadFileBytes(out);
  auto res = ResourcesOf(f);
  std::vector<IconImage> images;
  ASSERT_EQ(ParseIcoFile(TwoImageIcon(), images), "");
  EXPECT_EQ(res["#14/#1/1033"], EncodeIconGroup(images, {1, 2}));
  EXPECT_EQ(res["#3/#1/1033"], images[0].data);
  EXPECT_EQ(res["#3/#2/1033"], images[1].data);
  const VersionInfo v = VersionOf(res["#16/#1/1033"]);
  EXPECT_EQ(FormatVersion(v.productVersionMs, v.productVersionLs), "4.2.0.1234");
  EXPECT_EQ(FormatVersion(v.fileVersionMs, v.fileVersionLs), "4.2.0.1234");
  const std::map<std::string, std::string> want = {{"ProductName", "Lantern Guard"},
                                                   {"ProductVersion", "4.2.0.1234"},
                                                   {"FileVersion", "4.2.0.1234"},
                                                   {"LegalCopyright", "\xC2\xA9 Lantern Works"}};
  EXPECT_EQ(Strings(v), want);
  EXPECT_EQ(v.table, u"040904B0");

  auto list = Pack({"list", out});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("icon: 16x16 32-bit, 256x256 32-bit PNG\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("version: product 4.2.0.1234, file 4.2.0.1234\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("  ProductName       Lantern Guard\n"), std::string::npos) << list.out;
  auto verify = Pack({"verify", out});
  EXPECT_EQ(verify.code, 0) << verify.out;
}

TEST(PackFace, ReplacesOnlyTheFirstIconGroupAndTheGivenVersionFields) {
  Fixture fx;
  WriteBytes(fx.stub, DressedStub());
  const std::string ico = fx.dir.File("product.ico");
  const std::vector<uint8_t> icoBytes =
      MakeIco({{16, 16, 32, IconBitmap(16, 1)}, {24, 24, 32, IconBitmap(24, 2)}, {32, 32, 32, IconBitmap(32, 3)}});
  WriteBytes(ico, icoBytes);
  const auto before = ResourcesOf(ReadFileBytes(fx.stub));
  const std::string out = fx.dir.File("out.exe");
  std::vector<std::string> args = fx.BuildArgs(out);
  for (const char* a :
       {"--icon", ico.c_str(), "--version-info", "CompanyName=New Company", "--version-info", "ProductVersion=3.1.4.1"})
    args.push_back(a);
  auto r = Pack(args);
  ASSERT_EQ(r.code, 0) << r.err;
  auto after = ResourcesOf(ReadFileBytes(out));

  // Group 1's icons 1 and 2 are free again; the third image takes 4, as 3
  // belongs to group 2, which stays with its icon byte for byte.
  std::vector<IconImage> images;
  ASSERT_EQ(ParseIcoFile(icoBytes, images), "");
  EXPECT_EQ(after["#14/#1/1033"], EncodeIconGroup(images, {1, 2, 4}));
  EXPECT_EQ(after["#3/#4/1033"], images[2].data);
  for (const char* kept :
       {"#14/#2/1033", "#3/#3/1033", "#24/#1/1033", "MYDATA/Config/0", "MYDATA/Config/1031", "MYDATA/#7/0"})
    EXPECT_EQ(after[kept], before.at(kept)) << kept;

  // The stub's strings stay in their place, the given ones are written
  // over them, and FileVersion follows ProductVersion.
  const VersionInfo v = VersionOf(after["#16/#1/1033"]);
  std::vector<std::pair<std::string, std::string>> strings;
  for (const auto& [k, value] : v.strings) strings.emplace_back(Utf16ToUtf8(k), Utf16ToUtf8(value));
  const std::vector<std::pair<std::string, std::string>> want = {{"CompanyName", "New Company"},
                                                                 {"InternalName", "keep-me"},
                                                                 {"ProductVersion", "3.1.4.1"},
                                                                 {"FileVersion", "3.1.4.1"}};
  EXPECT_EQ(strings, want);
  EXPECT_EQ(FormatVersion(v.fileVersionMs, v.fileVersionLs), "3.1.4.1");
}

TEST(PackFace, BadIconsAndVersionFieldsAreRefusedWithNothingWritten) {
  std::vector<uint8_t> cursor = TwoImageIcon();
  cursor[2] = 2;
  std::vector<uint8_t> pastEnd = TwoImageIcon();
  pastEnd.resize(pastEnd.size() - 1);
  std::vector<uint8_t> shortBitmap = MakeIco({{32, 32, 32, IconBitmap(32, 0)}});
  shortBitmap.resize(shortBitmap.size() - 200);
  packtest::Put32(shortBitmap, 6 + 8, uint32_t(shortBitmap.size() - 22));
  struct Case {
    const char* name;
    std::vector<uint8_t> ico;              // written as the --icon file when not empty
    std::vector<std::string> versionArgs;  // --version-info values
    const char* message;
  } cases[] = {
      {"an empty file", {0}, {}, "not an icon file"},
      {"a cursor", cursor, {}, "a cursor file, not an icon"},
      {"no images", MakeIco({}), {}, "an icon file without images"},
      {"a directory past the end", {0, 0, 1, 0, 3, 0, 16, 16}, {}, "the icon directory runs past the end"},
      {"an image past the end", pastEnd, {}, "are not inside the file"},
      {"neither PNG nor bitmap",
       MakeIco({{16, 16, 32, std::vector<uint8_t>(64, 7)}}),
       {},
       "neither a PNG nor a bitmap"},
      {"a PNG too large for the format",
       MakeIco({{0, 0, 32, PngHeader(512, 512)}}),
       {},
       "image 1 of 1 is 512x512 pixels; an icon image has 1x1 to 256x256"},
      {"a bitmap too large for the format", MakeIco({{44, 0, 32, IconBitmap(300, 0)}}), {}, "is 300x300 pixels"},
      {"sizes that disagree",
       MakeIco({{32, 32, 32, IconBitmap(16, 0)}}),
       {},
       "the directory says 32x32, the image is 16x16"},
      {"a truncated bitmap", shortBitmap, {}, "where its header needs"},
      {"three numbers", {}, {"ProductVersion=1.2.3"}, "is not four numbers"},
      {"five numbers", {}, {"ProductVersion=1.2.3.4.5"}, "is not four numbers"},
      {"a letter", {}, {"ProductVersion=1.2.3.x"}, "is not four numbers"},
      {"a number past 65535", {}, {"ProductVersion=65536.0.0.0"}, "is not four numbers"},
      {"a sign", {}, {"ProductVersion=+1.0.0.0"}, "is not four numbers"},
      {"an unknown key", {}, {"Colour=blue"}, "unknown version key 'Colour' (known: ProductName, ProductVersion"},
      {"a key in other letter case", {}, {"productname=x"}, "unknown version key 'productname'"},
      {"no '='", {}, {"ProductName"}, "--version-info wants KEY=VALUE"},
      {"a key twice", {}, {"ProductName=a", "ProductName=b"}, "version key ProductName given twice"},
      {"an empty value", {}, {"CompanyName="}, "version key CompanyName has an empty value"},
      {"a control character", {}, {"CompanyName=a\tb"}, "holds a control character"},
      {"not UTF-8", {}, {"CompanyName=\xE9t\xE9"}, "is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    const std::string out = fx.dir.File("out.exe");
    std::vector<std::string> args = fx.BuildArgs(out);
    if (!c.ico.empty()) {
      std::vector<uint8_t> bytes = c.ico;
      if (bytes.size() == 1) bytes.clear();  // {0} stands for an empty file
      WriteBytes(fx.dir.File("bad.ico"), bytes);
      args.insert(args.end(), {"--icon", fx.dir.File("bad.ico")});
    }
    for (const std::string& v : c.versionArgs) args.insert(args.end(), {"--version-info", v});
    auto r = Pack(args);
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_LT(RegularFileSize(out), 0) << "an output was left";
  }
}

TEST(PackFace, ProjectFileKeys) {
  Project p = ParseProject(
      "icon = art/product.ico\n"
      "version-info = ProductName = Lantern Guard\n"
      "version-info = ProductVersion=4.2.0.1\n",
      "demo.project", "/src/demo");
  EXPECT_EQ(p.build.face.icon, dariza::pack::NormalPath("/src/demo/art/product.ico"));
  ASSERT_EQ(p.build.face.versionInfo.size(), 2u);
  EXPECT_EQ(p.build.face.versionInfo[0].key, "ProductName");
  EXPECT_EQ(p.build.face.versionInfo[0].value, "Lantern Guard");
  EXPECT_EQ(p.build.face.versionInfo[1].value, "4.2.0.1");
  const std::pair<const char*, const char*> bad[] = {
      {"version-info = Colour = blue\n", "demo.project:1: unknown version key 'Colour'"},
      {"icon = a.ico\nicon = b.ico\n", "demo.project:2: 'icon' given twice"},
      {"version-info = ProductName\n", "demo.project:1: version-info wants KEY = VALUE"},
  };
  for (const auto& [text, message] : bad) {
    try {
      ParseProject(text, "demo.project", "/src/demo");
      ADD_FAILURE() << text;
    } catch (const PackError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(PackFace, VersionResourceEncodingRoundTrips) {
  VersionInfo v;
  v.productVersionMs = 0x00040002;
  v.strings = {{u"ProductName", u"Ab"}, {u"Comments", u""}, {u"LegalCopyright", u"\u00a9 \U0001F600"}};
  const std::vector<uint8_t> bytes = EncodeVersionInfo(v);
  EXPECT_EQ(bytes.size() % 4, 0u);
  VersionInfo back;
  ASSERT_EQ(DecodeVersionInfo(bytes.data(), bytes.size(), back), "");
  EXPECT_EQ(back.strings, v.strings);
  EXPECT_EQ(back.productVersionMs, v.productVersionMs);
  EXPECT_EQ(back.translations, v.translations);
  // Past the 16-bit lengths of the format.
  v.strings = {{u"Comments", std::u16string(40000, u'x')}};
  EXPECT_THROW(EncodeVersionInfo(v), PackError);
}
