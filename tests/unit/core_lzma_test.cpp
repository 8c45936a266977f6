// LZMA decoding of the payload with the fixed properties lc 0, lp 0, pb 2,
// against streams made by the xz tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/LzmaCodec.h"

using namespace dariza;
using Bytes = std::vector<uint8_t>;

namespace {

// Compresses `data` with `xz --format=lzma` and the given LZMA1 options.
Bytes XzLzma(const Bytes& data, const std::string& options) {
  char path[] = "/tmp/dariza-lzma-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) ADD_FAILURE() << "mkstemp failed";
  FILE* f = fdopen(fd, "wb");
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  const std::string cmd = "xz --format=lzma --lzma1=" + options + " -c < " + path;
  FILE* p = popen(cmd.c_str(), "r");
  Bytes out;
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << cmd;
  } else {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  unlink(path);
  return out;
}

const char* const kPackageOptions = "lc=0,lp=0,pb=2,dict=8MiB";

// Text-like data with short repeats, then a random block repeated 300 KB
// later: a match distance far beyond the decoder's minimum dictionary.
Bytes Sample() {
  Bytes d;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "line " + std::to_string(i % 977) + " of the payload\r\n";
    d.insert(d.end(), line.begin(), line.end());
  }
  uint32_t x = 12345;
  Bytes block(300000);
  for (auto& b : block) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 24);
  }
  d.insert(d.end(), block.begin(), block.end());
  d.insert(d.end(), block.begin(), block.end());
  return d;
}

bool Decode(const Bytes& stream, size_t inSize, Bytes& out, size_t* produced) {
  return DecodeLzmaBuffer(stream.data() + kLzmaHeaderSize, inSize - kLzmaHeaderSize, out.data(), out.size(),
                          produced);
}

}  // namespace

TEST(DecodeLzmaBuffer, PackageStreamDecodesExactly) {
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, kPackageOptions);
  ASSERT_GT(stream.size(), kLzmaHeaderSize);
  EXPECT_EQ(stream[0], kLzmaPropsByte);
  Bytes out(data.size(), 0xCC);
  size_t produced = 0;
  ASSERT_TRUE(Decode(stream, stream.size(), out, &produced));
  EXPECT_EQ(produced, data.size());
  EXPECT_TRUE(out == data);
}

TEST(DecodeLzmaBuffer, HeaderPropertiesAreIgnored) {
  const Bytes data = Sample();
  Bytes stream = XzLzma(data, kPackageOptions);
  ASSERT_GT(stream.size(), kLzmaHeaderSize);
  for (size_t i = 0; i < kLzmaHeaderSize; ++i) stream[i] = i == 0 ? 0x5D : 0x01;  // other props, tiny dictionary
  Bytes out(data.size());
  ASSERT_TRUE(Decode(stream, stream.size(), out, nullptr));
  EXPECT_TRUE(out == data);

  // Data compressed with other properties are still decoded as lc 0, lp 0,
  // pb 2: they fail or come out wrong.
  const Bytes other = XzLzma(data, "lc=3,lp=0,pb=0,dict=8MiB");
  Bytes wrong(data.size());
  const bool ok = Decode(other, other.size(), wrong, nullptr);
  EXPECT_FALSE(ok && wrong == data);
}

TEST(DecodeLzmaBuffer, TruncatedStreamFails) {
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, kPackageOptions);
  ASSERT_GT(stream.size(), 1000u);
  for (size_t cut : {stream.size() / 2, stream.size() - 200, kLzmaHeaderSize + 3, kLzmaHeaderSize}) {
    Bytes out(data.size());
    size_t produced = 12345;
    EXPECT_FALSE(Decode(stream, cut, out, &produced)) << cut;
    EXPECT_LT(produced, data.size()) << cut;
  }
}

TEST(DecodeLzmaBuffer, EndMarkerBeforeTheBufferIsFull) {
  // xz writes an end marker; a larger buffer is decoded up to it.
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, kPackageOptions);
  Bytes out(data.size() + 5000, 0xCC);
  size_t produced = 0;
  ASSERT_TRUE(Decode(stream, stream.size(), out, &produced));
  EXPECT_EQ(produced, data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
}

TEST(DecodeLzmaBuffer, CorruptDataFailsOrDiffersWithoutOverrun) {
  const Bytes data = Sample();
  Bytes stream = XzLzma(data, kPackageOptions);
  for (size_t i = 100; i < stream.size(); i += stream.size() / 7) stream[i] ^= 0x5A;
  Bytes out(data.size());
  const bool ok = Decode(stream, stream.size(), out, nullptr);
  EXPECT_FALSE(ok && out == data);
}
