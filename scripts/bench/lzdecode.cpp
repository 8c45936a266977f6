// Decoding throughput of the installer's LZMA decoder (dariza_core, the SDK's
// LzmaDec underneath) over a whole .lzma file: DecodeLzmaBuffer, one
// memory-to-memory call into a buffer of the whole output (the installer's
// fallback), or with --stream DecodeLzmaStream through a window of the
// header's dictionary size, read in the installer's pieces (how the installer
// decodes a payload larger than its dictionary). Built for the host, and for
// i686 Windows to run under Wine like the installer.
//
// usage: lzdecode [--stream] FILE.lzma RUNS [REFERENCE]
// Prints one line per run: "seconds output_bytes"; with REFERENCE, the
// decoded bytes are compared with that file (the first run).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/LzmaCodec.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The data after the header, in the installer's read pieces.
class MemorySource : public dariza::LzmaSource {
 public:
  explicit MemorySource(const std::vector<uint8_t>& in) : in_(in), pos_(dariza::kLzmaHeaderSize) {}
  size_t Read(uint8_t* buf, size_t max) override {
    const size_t n = std::min(max, in_.size() - pos_);
    std::memcpy(buf, in_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::vector<uint8_t>& in_;
  size_t pos_;
};

// Compares the output with the reference as it comes, or just counts it.
class CheckingSink : public dariza::LzmaSink {
 public:
  explicit CheckingSink(const std::vector<uint8_t>* ref) : ref_(ref) {}
  void Write(const uint8_t* data, size_t n) override {
    if (ref_ && (at_ + n > ref_->size() || std::memcmp(ref_->data() + at_, data, n) != 0)) same_ = false;
    at_ += n;
  }
  size_t at_ = 0;
  bool same_ = true;

 private:
  const std::vector<uint8_t>* ref_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool stream = argc > 1 && std::strcmp(argv[1], "--stream") == 0;
  if (stream) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: lzdecode [--stream] FILE.lzma RUNS [REFERENCE]\n");
    return 2;
  }
  std::vector<uint8_t> in;
  if (!ReadAll(argv[1], in) || in.size() < dariza::kLzmaHeaderSize) {
    std::fprintf(stderr, "lzdecode: cannot read %s\n", argv[1]);
    return 2;
  }
  if (in[0] != dariza::kLzmaPropsByte) {
    std::fprintf(stderr, "lzdecode: properties byte 0x%02X, the installer decodes only 0x5A\n", in[0]);
    return 2;
  }
  // A stream written by xz carries no size (all bits set) but an end marker;
  // the reference file then gives the size, as the trailer does for the
  // installer.
  std::vector<uint8_t> ref;
  if (argc > 3 && !ReadAll(argv[3], ref)) {
    std::fprintf(stderr, "lzdecode: cannot read %s\n", argv[3]);
    return 2;
  }
  uint64_t size = Le64(&in[5]);
  if (size == UINT64_MAX && argc > 3) size = ref.size();
  if (size == UINT64_MAX || size > (uint64_t(1) << 31)) {
    std::fprintf(stderr, "lzdecode: unpacked size unknown or not below 2 GiB\n");
    return 2;
  }
  const int runs = std::atoi(argv[2]);
  if (stream) {
    const uint32_t window = dariza::LzmaHeaderDictSize(in.data());
    for (int r = 0; r < runs; ++r) {
      MemorySource source(in);
      CheckingSink sink(r == 0 && argc > 3 ? &ref : nullptr);
      const auto t0 = std::chrono::steady_clock::now();
      const dariza::LzmaStreamResult result = dariza::DecodeLzmaStream(source, window, size, sink);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (result != dariza::LzmaStreamResult::kDecoded || !sink.same_) {
        std::fprintf(stderr, "lzdecode: streaming through a %u-byte window failed (result %d, %zu bytes, %s)\n",
                     window, int(result), sink.at_, sink.same_ ? "same so far" : "differs");
        return 1;
      }
      std::printf("%.6f %zu\n", s, sink.at_);
    }
    return 0;
  }
  std::vector<uint8_t> out(static_cast<size_t>(size));
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    size_t produced = 0;
    const bool ok = dariza::DecodeLzmaBuffer(in.data() + dariza::kLzmaHeaderSize, in.size() - dariza::kLzmaHeaderSize,
                                             out.data(), out.size(), &produced);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok || produced != out.size()) {
      std::fprintf(stderr, "lzdecode: decoding failed (%zu of %zu bytes)\n", produced, out.size());
      return 1;
    }
    if (r == 0 && argc > 3) {
      if (ref != out) {
        std::fprintf(stderr, "lzdecode: output differs from %s\n", argv[3]);
        return 1;
      }
    }
    std::printf("%.6f %zu\n", s, out.size());
  }
  return 0;
}
