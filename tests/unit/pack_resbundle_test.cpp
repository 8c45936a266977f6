// The resource library's bundle and .bmp checks, and configuring the
// reference library with them.
#include <gtest/gtest.h>

#include "core/ResBundle.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "pack_fixture.h"
#include "package/ResLibrary.h"
#include "pe/PeImage.h"

using dariza::BmpLayout;
using dariza::CheckBmp;
using dariza::DecodeResBundle;
using dariza::EncodeResBundle;
using dariza::ResBundle;

namespace {

ResBundle Sample() {
  ResBundle b;
  b.text = "name=Demo\r\n setup_X=Y\r\n";
  b.images.push_back({"setup1.bmp", packtest::MakeBmp(4, 3, 2, 16)});
  b.images.push_back({"setup2.bmp", packtest::MakeBmp(24, 2, 2)});
  return b;
}

}  // namespace

TEST(PackResBundle, RoundTripsBehindADllAndIsFoundAtItsStart) {
  std::vector<uint8_t> file = packtest::MakePe(true);
  const size_t dllSize = file.size();
  auto bundle = EncodeResBundle(Sample());
  file.insert(file.end(), bundle.begin(), bundle.end());
  ResBundle got;
  size_t start = 0;
  ASSERT_TRUE(dariza::FindResBundle(file.data(), file.size(), got, start));
  EXPECT_EQ(start, dllSize);
  EXPECT_EQ(got.text, Sample().text);
  ASSERT_EQ(got.images.size(), 2u);
  EXPECT_EQ(got.images[0].name, "setup1.bmp");
  EXPECT_EQ(got.images[0].bmp, Sample().images[0].bmp);
  EXPECT_EQ(got.images[1].bmp, Sample().images[1].bmp);

  ResBundle empty;
  auto e = EncodeResBundle(empty);
  EXPECT_EQ(e.size(), dariza::kResBundleHeaderSize + dariza::kResBundleFooterSize);
  EXPECT_TRUE(DecodeResBundle(e.data(), e.size(), got));
  EXPECT_TRUE(got.text.empty() && got.images.empty());
}

TEST(PackResBundle, RefusesAnUnconfiguredOrDamagedBundle) {
  const std::vector<uint8_t> dll = packtest::MakePe(true);
  ResBundle got;
  EXPECT_FALSE(DecodeResBundle(dll.data(), dll.size(), got));

  // Behind a DLL, so that a size error cannot simply run off the front.
  auto good = packtest::MakePe(true);
  auto bundle = EncodeResBundle(Sample());
  good.insert(good.end(), bundle.begin(), bundle.end());
  const size_t n = good.size();
  const size_t table = n - 16 - 16;  // two table rows ahead of the footer
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"text length past the data", n - 16, 0x7FFFFFF0},
      {"image count past the table", n - 12, 500},
      {"image count past the limit", n - 12, 5000},
      {"name length zero", table, 0},
      {"name length past the limit", table, 256},
      {"bmp size past the data", table + 4, 0x10000000},
      {"name length one longer", table, 11},
      {"text length one longer", n - 16, 24},
  };
  for (const Case& c : cases) {
    auto bad = good;
    packtest::Put32(bad, c.at, c.value);
    EXPECT_FALSE(DecodeResBundle(bad.data(), bad.size(), got)) << c.what;
  }
  auto magic = good;
  magic[n - 1] ^= 1;
  EXPECT_FALSE(DecodeResBundle(magic.data(), magic.size(), got));
  // Cut from the front: the sizes no longer fit.
  EXPECT_FALSE(DecodeResBundle(bundle.data() + 5, bundle.size() - 5, got));
  EXPECT_TRUE(DecodeResBundle(good.data(), good.size(), got));
}

TEST(PackResBundle, ChecksBitmaps) {
  BmpLayout l;
  auto b4 = packtest::MakeBmp(4, 3, 2, 16);
  packtest::Put32(b4, 46, 0);  // no count: the palette size follows from the bit count
  EXPECT_EQ(CheckBmp(b4.data(), b4.size(), l), "");
  EXPECT_EQ(l.paletteEntries, 16u);
  EXPECT_EQ(l.bitsSize, 8u);  // 2 rows of 4 bytes
  auto b8 = packtest::MakeBmp(8, 5, 3, 20);
  EXPECT_EQ(CheckBmp(b8.data(), b8.size(), l), "");
  EXPECT_EQ(l.paletteEntries, 20u);
  EXPECT_EQ(l.bitsOffset, 54u + 80u);
  auto b24 = packtest::MakeBmp(24, 3, -2);
  EXPECT_EQ(CheckBmp(b24.data(), b24.size(), l), "");
  EXPECT_EQ(l.height, -2);
  EXPECT_EQ(l.bitsSize, 24u);

  struct Case {
    const char* what;
    std::vector<uint8_t> bmp;
    const char* reason;
  };
  auto edit = [](std::vector<uint8_t> b, size_t at, uint32_t v, bool wide = true) {
    if (wide)
      packtest::Put32(b, at, v);
    else
      packtest::Put16(b, at, uint16_t(v));
    return b;
  };
  auto shortBits = b24;
  shortBits.pop_back();
  const Case cases[] = {
      {"1 bit", packtest::MakeBmp(1, 8, 1, 2), "unsupported bit count 1"},
      {"32 bits", packtest::MakeBmp(32, 1, 1), "unsupported bit count 32"},
      {"RLE", edit(b8, 30, 1), "BI_RGB only"},
      {"pixel data cut", shortBits, "past the end"},
      {"palette past the pixels", edit(b8, 46, 200), "palette overlaps"},
      {"palette past the bit count", edit(b4, 46, 17), "palette larger"},
      {"zero width", edit(b24, 18, 0), "width out of range"},
      {"huge height", edit(b24, 22, 0x40000000), "height out of range"},
      {"core header", edit(b24, 14, 12), "header size 12"},
      {"no signature", edit(b24, 0, 0x4D42 ^ 0x0101, false), "no \"BM\""},
      {"bits offset past the end", edit(b24, 10, 0xFFFFFFF0), "past the end"},
  };
  for (const Case& c : cases) {
    std::string why = CheckBmp(c.bmp.data(), c.bmp.size(), l);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": \"" << why << "\"";
  }
}

TEST(PackResBundle, ConfiguringTwiceReplacesTheEarlierBundle) {
  packtest::Fixture fx;
  auto once = dariza::pack::MakeResourceLibrary(fx.ref, fx.text, {{"a.bmp", fx.img1}});
  const std::string configured = fx.dir.File("configured.dll");
  packtest::WriteBytes(configured, once);
  const std::string other = "name=Other\r\nsetupdir=C:\\Other\r\n";
  packtest::WriteText(fx.text, other);
  auto twice = dariza::pack::MakeResourceLibrary(configured, fx.text, {});
  auto ref = dariza::pack::ReadFileBytes(fx.ref);
  ASSERT_GT(twice.size(), ref.size());
  EXPECT_TRUE(std::equal(ref.begin(), ref.end(), twice.begin()));
  ResBundle got;
  size_t start = 0;
  ASSERT_TRUE(dariza::FindResBundle(twice.data(), twice.size(), got, start));
  EXPECT_EQ(start, ref.size());
  EXPECT_EQ(got.text, other);
  EXPECT_TRUE(got.images.empty());

  packtest::WriteText(fx.text, std::string("a=1\r\nb=\0\r\n", 10));
  EXPECT_THROW(dariza::pack::MakeResourceLibrary(fx.ref, fx.text, {}), dariza::pack::PackError);
}

TEST(PackResBundle, IsFoundInFrontOfTheCertificateTableOfASignedLibrary) {
  // A DLL, its bundle, a signer's zero padding to a multiple of 8 and a
  // certificate table that the security directory names.
  std::vector<uint8_t> file = packtest::MakePe(true);
  const size_t dllSize = file.size();
  auto bundle = EncodeResBundle(Sample());
  file.insert(file.end(), bundle.begin(), bundle.end());
  const size_t bundleEnd = file.size();
  dariza::pack::PeLayout pe;
  ASSERT_EQ(dariza::pack::ReadPeLayout(file.data(), file.size(), pe), "");
  const size_t entry = pe.DirectoryPos(dariza::pack::kDirSecurity);
  auto sign = [&](std::vector<uint8_t> f, size_t tableAt, size_t tableSize, size_t entryAt) {
    f.resize(tableAt, 0);
    f.resize(tableAt + tableSize, 0x30);
    for (int i = 0; i < 4; ++i) f[entryAt + i] = uint8_t(tableAt >> (8 * i));
    for (int i = 0; i < 4; ++i) f[entryAt + 4 + i] = uint8_t(tableSize >> (8 * i));
    return f;
  };
  const size_t aligned = (bundleEnd + 7) & ~size_t(7);
  for (size_t tableAt : {aligned, aligned + 8}) {  // aligned + 8: more zeros than a signer pads
    const std::vector<uint8_t> f = sign(file, tableAt, 1200, entry);
    ResBundle got;
    size_t start = 0;
    const bool found = dariza::FindResBundle(f.data(), f.size(), got, start);
    EXPECT_EQ(found, tableAt - bundleEnd < 8) << tableAt - bundleEnd;
    if (found) {
      EXPECT_EQ(start, dllSize);
      EXPECT_EQ(got.text, Sample().text);
      EXPECT_EQ(got.images.size(), 2u);
    }
    EXPECT_EQ(dariza::ResBundleEnd(f.data(), f.size()), found ? bundleEnd : tableAt - 7);  // at most 7 zeros
  }
  // A table that does not end the file, or names no bytes, is not taken for one.
  std::vector<uint8_t> f = sign(file, aligned, 1200, entry);
  f.push_back(0);
  EXPECT_EQ(dariza::ResBundleEnd(f.data(), f.size()), f.size());
  f = sign(file, aligned, 0, entry);
  EXPECT_EQ(dariza::ResBundleEnd(f.data(), f.size()), f.size());
  // An unsigned library: the file's end.
  EXPECT_EQ(dariza::ResBundleEnd(file.data(), file.size()), file.size());
}
