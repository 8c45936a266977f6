// The program-image test that decides which payload files get no grant, the
// grant choice and the data files the product writes later.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/GrantRules.h"
#include "core/ResSettings.h"

using namespace dariza;
using Bytes = std::vector<uint8_t>;
using Verdict = ImageProbe::Verdict;

namespace {

Bytes FileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A DOS header of `size` bytes with e_lfanew = `lfanew` and, when it fits,
// `signature` at that offset.
Bytes Header(size_t size, uint32_t lfanew, const std::string& signature = std::string("PE\0\0", 4)) {
  Bytes b(size, 0);
  b[0] = 'M';
  b[1] = 'Z';
  PutLe32(b, 0x3C, lfanew);
  for (size_t i = 0; i < signature.size() && lfanew + i < size; ++i) b[lfanew + i] = uint8_t(signature[i]);
  return b;
}

// The verdict after feeding `b` in pieces of `piece` bytes (0: at once).
bool FedInPieces(const Bytes& b, size_t piece) {
  ImageProbe probe;
  if (piece == 0) piece = b.size() + 1;
  for (size_t at = 0; at < b.size(); at += piece) probe.Feed(b.data() + at, std::min(piece, b.size() - at));
  return probe.IsImage();
}

}  // namespace

TEST(ImageProbe, WholeFiles) {
  const Bytes stub = FileBytes(DARIZA_STUB);
  ASSERT_GE(stub.size(), 0x40u) << "the stub is not built: " << DARIZA_STUB;
  const uint32_t lfanew = uint32_t(stub[0x3C]) | uint32_t(stub[0x3D]) << 8;
  ASSERT_GT(lfanew, 0x40u);

  struct Case {
    const char* what;
    Bytes bytes;
    bool image;
  } cases[] = {
      {"the installer stub, a real image", stub, true},
      {"the stub cut after its DOS header", Bytes(stub.begin(), stub.begin() + 0x40), false},
      {"the stub cut inside its PE signature", Bytes(stub.begin(), stub.begin() + lfanew + 3), false},
      {"the stub cut right after its PE signature", Bytes(stub.begin(), stub.begin() + lfanew + 4), true},
      {"the stub cut inside e_lfanew", Bytes(stub.begin(), stub.begin() + 0x3E), false},
      {"an empty file", {}, false},
      {"one byte", Text("M"), false},
      {"MZ and nothing else", Text("MZ"), false},
      {"a text that starts with MZ", Text("MZ is a pair of letters, not a program.\r\n" + std::string(80, '.')), false},
      {"a DOS program: MZ, e_lfanew 0", Header(0x200, 0, ""), false},
      {"MZ whose e_lfanew points past the end", Header(0x200, 0x1000), false},
      {"MZ whose e_lfanew is negative", Header(0x200, 0xFFFFFFF0u), false},
      {"a 16-bit program: NE at e_lfanew", Header(0x200, 0x80, "NE"), false},
      {"PE without its two zero bytes", Header(0x200, 0x80, "PE\1\0"), false},
      {"ZM in place of MZ", [] { Bytes b = Header(0x200, 0x80); b[0] = 'Z'; b[1] = 'M'; return b; }(), false},
      {"a minimal image: e_lfanew 0x40", Header(0x44, 0x40), true},
      {"headers that overlap: PE at offset 4", Header(0x100, 4), true},
      {"the signature far out in a large file", Header(0x300000, 0x200010), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsProgramImage(c.bytes.data(), c.bytes.size()), c.image) << c.what;
    // The installer feeds the probe in its copy buffer's pieces; any split
    // gives the same answer.
    for (size_t piece : {size_t(1), size_t(3), size_t(0x3D), size_t(4096)})
      EXPECT_EQ(FedInPieces(c.bytes, piece), c.image) << c.what << ", in pieces of " << piece;
  }
}

TEST(ImageProbe, WhatTheFirstBytesAlreadyTell) {
  struct Case {
    const char* what;
    Bytes fed;
    Verdict soFar;
  } cases[] = {
      {"nothing yet", {}, Verdict::Unknown},
      {"M only", Text("M"), Verdict::Unknown},
      {"a text", Text("[settings]"), Verdict::NotImage},
      {"a DOS header pointing further on", Header(0x40, 0x80), Verdict::Unknown},
      {"up to the middle of the signature", Header(0x82, 0x80), Verdict::Unknown},
      {"the whole signature", Header(0x84, 0x80), Verdict::Image},
      {"a wrong signature", Header(0x84, 0x80, "PX"), Verdict::NotImage},
  };
  for (const Case& c : cases) {
    ImageProbe probe;
    probe.Feed(c.fed.data(), c.fed.size());
    EXPECT_EQ(probe.SoFar(), c.soFar) << c.what;
  }
}

TEST(GrantRules, PayloadFileGrant) {
  struct Case {
    Verdict verdict;
    bool unsafeGrants;
    bool grant;
  } cases[] = {
      {Verdict::NotImage, false, true}, {Verdict::Image, false, false}, {Verdict::Unknown, false, false},
      {Verdict::NotImage, true, true},  {Verdict::Image, true, true},   {Verdict::Unknown, true, true},
  };
  for (const Case& c : cases) {
    const GrantChoice g = PayloadFileGrant(c.verdict, c.unsafeGrants);
    EXPECT_EQ(g.grant, c.grant) << int(c.verdict) << " " << c.unsafeGrants;
    EXPECT_FALSE(g.why.empty());
  }
  EXPECT_EQ(PayloadFileGrant(Verdict::Image, false).why,
            "no grant, a program image (MZ and PE headers) keeps the folder's access");
}

TEST(GrantRules, TheSettingIsOnOnlyForOne) {
  EXPECT_STREQ(settings::kUnsafeGrants, "unsafegrants");
  EXPECT_TRUE(UnsafeGrantsOn("1"));
  for (const char* off : {"", "0", " 1", "1 ", "yes", "true", "2"}) EXPECT_FALSE(UnsafeGrantsOn(off)) << off;
}

TEST(GrantRules, LaterDataFilesAreTheListedOnesThePayloadDoesNotCarry) {
  const std::string dir = "C:\\Program Files\\Filter";
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    std::vector<std::string> later;
  } cases[] = {
      {"the shipped layout, other letter case",
       {dir + "\\SETUP.INI", dir + "\\sxdomain.dat", dir + "\\OSTRAH.ini", dir + "\\OstSrv.exe"},
       {"commend.ini", "Ostras.tdb"}},
      {"no payload", {}, {"commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat", "ostrah.ini"}},
      {"a commend.ini elsewhere is not the product's",
       {"C:\\windows\\commend.ini", dir + "\\sub\\Ostras.tdb", dir + "\\Setup.ini", dir + "\\sxdomain.dat",
        dir + "\\ostrah.ini"},
       {"commend.ini", "Ostras.tdb"}},
      {"a package that carries all five",
       {dir + "\\commend.ini", dir + "\\Ostras.tdb", dir + "\\Setup.ini", dir + "\\sxdomain.dat", dir + "\\ostrah.ini"},
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LaterDataFiles(c.targets, dir, CodePage()), c.later) << c.what;

  // On a double-byte page a second byte is never folded: "\x83\x61" and
  // "\x83\x41" are two characters of 932, so the folders differ.
  const CodePage cp932 = KnownCodePage(932);
  const std::string kana = "C:\\\x83\x61";
  EXPECT_EQ(LaterDataFiles({kana + "\\SETUP.INI", "C:\\\x83\x41\\sxdomain.dat"}, kana, cp932),
            (std::vector<std::string>{"commend.ini", "Ostras.tdb", "sxdomain.dat", "ostrah.ini"}));
}
