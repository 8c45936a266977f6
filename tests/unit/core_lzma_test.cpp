// LZMA decoding of the payload with the fixed properties lc 0, lp 0, pb 2,
// against streams made by the xz tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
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

// ------------------------------------------------------------- streaming

namespace {

// The data after the header, handed out in reads of at most `maxRead` bytes
// (short reads are what a file may give).
class MemorySource : public LzmaSource {
 public:
  MemorySource(const Bytes& stream, size_t end, size_t maxRead)
      : stream_(stream), pos_(kLzmaHeaderSize), end_(end), maxRead_(maxRead) {}
  size_t Read(uint8_t* buf, size_t max) override {
    ++reads;
    const size_t n = std::min({max, maxRead_, end_ - pos_});
    std::copy_n(stream_.begin() + pos_, n, buf);
    pos_ += n;
    return n;
  }
  int reads = 0;

 private:
  const Bytes& stream_;
  size_t pos_, end_, maxRead_;
};

class MemorySink : public LzmaSink {
 public:
  void Write(const uint8_t* data, size_t n) override {
    ++writes;
    largestWrite = std::max(largestWrite, n);
    out.insert(out.end(), data, data + n);
    if (failAfter > 0 && out.size() >= failAfter) throw std::runtime_error("Stream write error");
  }
  Bytes out;
  int writes = 0;
  size_t largestWrite = 0;
  size_t failAfter = 0;
};

LzmaStreamResult Stream(const Bytes& stream, uint32_t window, uint64_t outSize, MemorySink& sink,
                        size_t maxRead = kLzmaInputPiece, size_t end = 0) {
  MemorySource source(stream, end ? end : stream.size(), maxRead);
  return DecodeLzmaStream(source, window, outSize, sink);
}

}  // namespace

TEST(DecodeLzmaStream, DecodesThroughTheWindowInAnyReadSize) {
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=512KiB");
  ASSERT_EQ(LzmaHeaderDictSize(stream.data()), 512u * 1024);
  struct Case {
    uint32_t window;
    size_t maxRead;
  } cases[] = {
      {512 * 1024, kLzmaInputPiece},         // the header's window, whole pieces
      {512 * 1024, 1},                       // one byte a read: the decoder's look-ahead spans reads
      {512 * 1024, 7},                       // reads that end inside the decoder's 20-byte look-ahead
      {700 * 1000, 4096},                    // a window that does not divide the output
      {uint32_t(data.size()), kLzmaInputPiece},  // as large as the output
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "window " << c.window << ", reads of " << c.maxRead);
    MemorySink sink;
    ASSERT_EQ(Stream(stream, c.window, data.size(), sink, c.maxRead), LzmaStreamResult::kDecoded);
    EXPECT_TRUE(sink.out == data);
    // Memory stays within the window: no write is larger than it.
    EXPECT_LE(sink.largestWrite, c.window);
    EXPECT_GE(sink.writes, int(data.size() / c.window));
  }
}

TEST(DecodeLzmaStream, ShorterOutputStopsEarlyLikeTheBufferDecoder) {
  // The trailer's size rules, not the stream's: a shorter output is decoded
  // up to its size and the rest of the stream is left unread.
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=256KiB");
  MemorySink sink;
  const size_t outSize = data.size() - 100000;
  ASSERT_EQ(Stream(stream, 256 * 1024, outSize, sink), LzmaStreamResult::kDecoded);
  EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), data.begin()));
  EXPECT_EQ(sink.out.size(), outSize);
}

TEST(DecodeLzmaStream, RefusedWindowReadsAndWritesNothing) {
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=512KiB");
  for (uint64_t window : {uint64_t(0), uint64_t(data.size()) + 1, uint64_t(0xFFFFFFFFu)}) {
    SCOPED_TRACE(window);
    MemorySource source(stream, stream.size(), kLzmaInputPiece);
    MemorySink sink;
    EXPECT_EQ(DecodeLzmaStream(source, uint32_t(window), data.size(), sink), LzmaStreamResult::kNotTried);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(sink.writes, 0);
  }
}

TEST(DecodeLzmaStream, WindowTooSmallForTheStreamFails) {
  // The sample repeats a block 300,000 bytes back: a window below that must
  // fail, never decode the repeat from stale bytes. A stated size below the
  // decoder's minimum (4,096) is raised to it and fails the same way.
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=1MiB");
  for (uint32_t window : {256u * 1024, 64u * 1024, 1u}) {
    SCOPED_TRACE(window);
    MemorySink sink;
    EXPECT_EQ(Stream(stream, window, data.size(), sink), LzmaStreamResult::kFailed);
    EXPECT_LT(sink.out.size(), data.size());
    EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), data.begin()));
  }
}

TEST(DecodeLzmaStream, TruncatedOrEndedEarlyFails) {
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=512KiB");
  for (size_t end : {stream.size() / 2, stream.size() - 200, kLzmaHeaderSize + 3, kLzmaHeaderSize}) {
    SCOPED_TRACE(end);
    MemorySink sink;
    EXPECT_EQ(Stream(stream, 512 * 1024, data.size(), sink, kLzmaInputPiece, end), LzmaStreamResult::kFailed);
    EXPECT_LT(sink.out.size(), data.size());
  }
  // The stream's end marker before the output is full.
  MemorySink sink;
  EXPECT_EQ(Stream(stream, 512 * 1024, data.size() + 5000, sink), LzmaStreamResult::kFailed);
  EXPECT_TRUE(std::equal(sink.out.begin(), sink.out.end(), data.begin()));
}

TEST(DecodeLzmaStream, SinkErrorPassesThrough) {
  // A write error ends the decoding with the sink's own error; the decoder's
  // memory is released (AddressSanitizer reports a leak otherwise).
  const Bytes data = Sample();
  const Bytes stream = XzLzma(data, "lc=0,lp=0,pb=2,dict=256KiB");
  MemorySink sink;
  sink.failAfter = 1;
  EXPECT_THROW(Stream(stream, 256 * 1024, data.size(), sink), std::runtime_error);
  EXPECT_EQ(sink.writes, 1);
}
