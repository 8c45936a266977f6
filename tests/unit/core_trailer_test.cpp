// The package trailer: its byte layout, the 21-position search and the bounds check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Bytes.h"
#include "core/Trailer.h"

using namespace dariza;

namespace {

PackageTrailer WorkedExample() {
  PackageTrailer t;
  t.PayloadOffset = 232448;
  t.PayloadSize = 2126225;
  t.UnpackedSize = 9569443;
  t.LibraryOffset = 2358673;
  t.LibrarySize = 100763;
  std::memcpy(t.Signature, kSignature, 8);
  return t;
}

// A file of `head` filler bytes, the trailer, then `after` bytes of tail.
std::vector<uint8_t> FileWithTrailer(size_t head, size_t after, const char* sig = "kaostras") {
  std::vector<uint8_t> file(head, 0xAB);
  PackageTrailer t = WorkedExample();
  std::memcpy(t.Signature, sig, 8);
  uint8_t raw[kTrailerSize];
  EncodeTrailer(t, raw);
  file.insert(file.end(), raw, raw + kTrailerSize);
  file.insert(file.end(), after, 0x30);
  return file;
}

// What the reader hands over: the file's last min(size, 6576) bytes.
int64_t Search(const std::vector<uint8_t>& file, PackageTrailer& out) {
  const size_t tailLen = file.size() < 6576 ? file.size() : 6576;
  return FindTrailer(file.data() + file.size() - tailLen, tailLen, static_cast<int64_t>(file.size()), out);
}

}  // namespace

TEST(Trailer, LittleEndianLayout) {
  uint8_t raw[kTrailerSize];
  EncodeTrailer(WorkedExample(), raw);
  const uint8_t head[] = {0x00, 0x8C, 0x03, 0x00};  // 232,448
  EXPECT_EQ(0, std::memcmp(raw, head, 4));
  EXPECT_EQ(0, std::memcmp(raw + 28, "kaostras", 8));

  for (size_t i = 0; i < 28; ++i) raw[i] = static_cast<uint8_t>(i + 1);
  raw[24] = raw[25] = raw[26] = raw[27] = 0xFF;
  const PackageTrailer t = DecodeTrailer(raw);
  EXPECT_EQ(t.PayloadOffset, 0x04030201);
  EXPECT_EQ(t.PayloadSize, 0x08070605);
  EXPECT_EQ(t.TextLength, 0x14131211);
  EXPECT_EQ(t.LibrarySize, -1);  // read as signed
  EXPECT_TRUE(t.HasSignature());
}

TEST(FindTrailer, WindowOfTailSizes) {
  struct Case {
    size_t after;
    int64_t found;
  } cases[] = {
      {6520, 6556}, {6521, 6557}, {6540, 6576},  // the first and last positions
      {6519, -1}, {6541, -1}, {0, -1},           // outside the window; unsigned package
  };
  for (const Case& c : cases) {
    const auto file = FileWithTrailer(100, c.after);
    PackageTrailer out;
    EXPECT_EQ(Search(file, out), c.found) << c.after;
    if (c.found > 0) {
      EXPECT_EQ(out.PayloadOffset, 232448);
      EXPECT_EQ(TrailerFileOffset(static_cast<int64_t>(file.size()), c.found), 100);
    }
  }
}

TEST(FindTrailer, SignatureMustMatchExactly) {
  for (const char* sig : {"KAOSTRAS", "kaostraS", "kaostra\0"}) {
    PackageTrailer out;
    EXPECT_EQ(Search(FileWithTrailer(100, 6520, sig), out), -1) << sig;
    EXPECT_FALSE(out.HasSignature());
  }
}

TEST(FindTrailer, MissKeepsTheLastCandidate) {
  const std::vector<uint8_t> file(8000, 0x11);
  PackageTrailer out;
  EXPECT_EQ(Search(file, out), -1);
  EXPECT_EQ(out.PayloadOffset, 0x11111111);
}

TEST(FindTrailer, ShortFiles) {
  // A file that ends exactly with the window's first candidate at offset 0.
  PackageTrailer out;
  EXPECT_EQ(Search(FileWithTrailer(0, 6520), out), 6556);
  // One byte short of that: the trailer starts 6,555 bytes before the end.
  EXPECT_EQ(Search(FileWithTrailer(0, 6519), out), -1);
  // Files shorter than the first candidate: nothing fits, nothing is read.
  for (size_t size : {size_t(0), size_t(36), size_t(3000), size_t(6555)}) {
    const std::vector<uint8_t> file(size, 0x11);
    EXPECT_EQ(Search(file, out), -1) << size;
    EXPECT_EQ(out.PayloadOffset, 0) << size;
  }
  // A caller's buffer shorter than the window limits the candidates too.
  const auto file = FileWithTrailer(100, 6540);
  EXPECT_EQ(FindTrailer(file.data() + file.size() - 6560, 6560, static_cast<int64_t>(file.size()), out), -1);
}

TEST(CheckTrailerBounds, Cases) {
  const int64_t limit = 2459436;  // the worked example's trailer offset
  struct Case {
    const char* what;
    void (*change)(PackageTrailer&);
    const char* fault;  // a field the message must name, or nullptr when sound
  } cases[] = {
      {"worked example", [](PackageTrailer&) {}, nullptr},
      {"library ends at the trailer", [](PackageTrailer& t) { t.LibrarySize = 100763; }, nullptr},
      {"library one past", [](PackageTrailer& t) { t.LibrarySize = 100764; }, "LibrarySize"},
      {"no library, any offset", [](PackageTrailer& t) { t.LibrarySize = 0, t.LibraryOffset = -5; }, nullptr},
      {"negative library size", [](PackageTrailer& t) { t.LibrarySize = -1, t.LibraryOffset = -5; }, nullptr},
      {"no text, any offset", [](PackageTrailer& t) { t.TextOffset = 0x7FFFFFFF; }, nullptr},
      {"text inside", [](PackageTrailer& t) { t.TextOffset = 10, t.TextLength = 200000; }, nullptr},
      {"text past the end", [](PackageTrailer& t) { t.TextOffset = limit - 5, t.TextLength = 6; }, "TextOffset"},
      {"text offset negative", [](PackageTrailer& t) { t.TextOffset = -1, t.TextLength = 6; }, "TextOffset"},
      {"payload offset negative", [](PackageTrailer& t) { t.PayloadOffset = -1; }, "PayloadOffset"},
      {"payload past the end", [](PackageTrailer& t) { t.PayloadSize = 2300000; }, "PayloadSize"},
      {"payload too small", [](PackageTrailer& t) { t.PayloadSize = 12; }, "PayloadSize"},
      {"payload header only", [](PackageTrailer& t) { t.PayloadSize = 13; }, nullptr},
      {"unpacked too small", [](PackageTrailer& t) { t.UnpackedSize = 4607; }, "UnpackedSize"},
      {"no 32-bit wrap", [](PackageTrailer& t) { t.PayloadOffset = 0x7FFFFFF0, t.PayloadSize = 0x7FFFFFF0; },
       "PayloadOffset"},
  };
  for (const Case& c : cases) {
    PackageTrailer t = WorkedExample();
    c.change(t);
    const std::string msg = CheckTrailerBounds(t, limit);
    if (c.fault == nullptr) {
      EXPECT_EQ(msg, "") << c.what;
    } else {
      EXPECT_NE(msg.find(c.fault), std::string::npos) << c.what << ": " << msg;
    }
  }
}

namespace {

// PE headers of the given magic with `dirs` directories, the security
// directory (index 4) at `offset`/`size` when it is counted.
std::vector<uint8_t> PeHeaders(unsigned magic, uint32_t dirs, uint32_t offset, uint32_t size) {
  const size_t countAt = magic == 0x10b ? 92 : 108;
  const size_t optional = countAt + 4 + 8 * dirs;
  std::vector<uint8_t> h(24 + optional, 0);
  h[0] = 'P', h[1] = 'E';
  h[4 + 16] = uint8_t(optional), h[4 + 17] = uint8_t(optional >> 8);
  h[24] = uint8_t(magic), h[25] = uint8_t(magic >> 8);
  dariza::PutLe32(h.data() + 24 + countAt, dirs);
  if (dirs > 4) {
    dariza::PutLe32(h.data() + 24 + countAt + 4 + 32, offset);
    dariza::PutLe32(h.data() + 24 + countAt + 4 + 36, size);
  }
  return h;
}

}  // namespace

TEST(SignedPart, SecurityDirectoryFromTheHeaders) {
  struct Case {
    const char* what;
    unsigned magic;
    uint32_t dirs, offset, size;
    bool readable, present;
  } cases[] = {
      {"PE32, signed", 0x10b, 16, 0x1000, 6520, true, true},
      {"PE32+, signed", 0x20b, 16, 0x2000, 6528, true, true},
      {"PE32, no table", 0x10b, 16, 0, 0, true, false},
      {"the directory not counted", 0x10b, 4, 0x1000, 6520, true, false},
      {"no optional header of a known kind", 0x107, 16, 0x1000, 6520, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> h = PeHeaders(c.magic, c.dirs, c.offset, c.size);
    dariza::SecurityDirectory s;
    EXPECT_EQ(dariza::ReadSecurityDirectory(h.data(), h.size(), s), c.readable);
    EXPECT_EQ(s.present, c.present);
    if (c.present) {
      EXPECT_EQ(s.offset, int64_t(c.offset));
      EXPECT_EQ(s.size, int64_t(c.size));
    }
  }
  // Cut short, or no "PE" signature: not readable.
  std::vector<uint8_t> h = PeHeaders(0x10b, 16, 0x1000, 6520);
  dariza::SecurityDirectory s;
  EXPECT_FALSE(dariza::ReadSecurityDirectory(h.data(), 100, s));
  h[1] = 'X';
  EXPECT_FALSE(dariza::ReadSecurityDirectory(h.data(), h.size(), s));

  uint8_t dos[64] = {'M', 'Z'};
  dos[0x3C] = 0x80;
  EXPECT_EQ(dariza::PeHeaderOffset(dos, sizeof dos), 0x80);
  EXPECT_EQ(dariza::PeHeaderOffset(dos, 63), -1);
  dos[0] = 'Z';
  EXPECT_EQ(dariza::PeHeaderOffset(dos, sizeof dos), -1);
}

// Only a trailer that ends where the certificate table begins, with the 0 to
// 7 alignment bytes a signing tool leaves, lies under the signature.
TEST(SignedPart, TheTrailerMustEndWhereTheTableBegins) {
  const int64_t table = 100000;
  const dariza::SecurityDirectory signedImage{true, table, 6520};
  struct Case {
    const char* what;
    int64_t trailerOffset;
    const char* where;  // nullptr: accepted
  } cases[] = {
      {"right before the table", table - 36, nullptr},
      {"7 alignment bytes between", table - 43, nullptr},
      {"8 bytes between", table - 44, "8 bytes before the certificate table (at most 7 alignment bytes"},
      {"far before", 5000, "bytes before the certificate table"},
      {"across the table's start", table - 20, "across the start of the certificate table"},
      {"at the table's start", table, "inside the certificate table"},
      {"inside the table", table + 40, "inside the certificate table"},
      {"after the table", table + 6520, "after the certificate table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = dariza::CheckTrailerInSignedPart(c.trailerOffset, signedImage);
    if (!c.where) {
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_NE(why.find(c.where), std::string::npos) << why;
    EXPECT_NE(why.find("the trailer at offset " + std::to_string(c.trailerOffset) + " lies "), std::string::npos)
        << why;
    EXPECT_NE(why.find("the signed part, which ends at 100000"), std::string::npos) << why;
  }
  // An unsigned image: the trailer is taken wherever the window found it.
  EXPECT_EQ(dariza::CheckTrailerInSignedPart(5000, dariza::SecurityDirectory{}), "");
}
