// The package trailer: its byte layout, the 21-position search and the bounds check.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
