// liblzma's raw encoder with the LZMA1EXT filter: it writes no end marker,
// since the installer decodes to a known size.
#include "package/LzmaEncoder.h"

#include <lzma.h>

#include <string>

#include "host/PackError.h"

namespace dariza::pack {

struct LzmaEncoder::State {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_options_lzma opt{};
};

std::vector<uint8_t> PayloadHeader(uint64_t unpackedSize) {
  std::vector<uint8_t> h(13);
  h[0] = 0x5A;
  for (int i = 0; i < 4; ++i) h[1 + i] = uint8_t(kDictionarySize >> (8 * i));
  for (int i = 0; i < 8; ++i) h[5 + i] = uint8_t(unpackedSize >> (8 * i));
  return h;
}

LzmaEncoder::LzmaEncoder(uint64_t unpackedSize, ByteSink sink)
    : s_(new State), sink_(std::move(sink)), expected_(unpackedSize) {
  if (lzma_lzma_preset(&s_->opt, 6)) {
    delete s_;
    throw PackError("liblzma: preset 6 unavailable");
  }
  s_->opt.dict_size = kDictionarySize;
  s_->opt.lc = 0;
  s_->opt.lp = 0;
  s_->opt.pb = 2;
  s_->opt.ext_flags = 0;  // no end marker
  s_->opt.ext_size_low = uint32_t(unpackedSize);
  s_->opt.ext_size_high = uint32_t(unpackedSize >> 32);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &s_->opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret r = lzma_raw_encoder(&s_->strm, filters);
  if (r != LZMA_OK) {
    delete s_;
    throw PackError("liblzma: cannot start the raw LZMA1 encoder (code " + std::to_string(int(r)) + ")");
  }
}

LzmaEncoder::~LzmaEncoder() {
  lzma_end(&s_->strm);
  delete s_;
}

void LzmaEncoder::Run(const uint8_t* data, size_t size, bool finish) {
  uint8_t out[1 << 16];
  s_->strm.next_in = data;
  s_->strm.avail_in = size;
  for (;;) {
    s_->strm.next_out = out;
    s_->strm.avail_out = sizeof out;
    lzma_ret r = lzma_code(&s_->strm, finish ? LZMA_FINISH : LZMA_RUN);
    size_t produced = sizeof out - s_->strm.avail_out;
    if (produced) sink_(out, produced);
    if (r == LZMA_STREAM_END) return;
    if (r != LZMA_OK) throw PackError("liblzma: compression failed (code " + std::to_string(int(r)) + ")");
    if (!finish && s_->strm.avail_in == 0 && s_->strm.avail_out != 0) return;
  }
}

void LzmaEncoder::Feed(const uint8_t* data, size_t size) {
  if (size == 0) return;
  fed_ += size;
  if (fed_ > expected_) throw PackError("internal: more archive bytes than announced");
  Run(data, size, false);
}

void LzmaEncoder::Finish() {
  if (fed_ != expected_) throw PackError("internal: fewer archive bytes than announced");
  Run(nullptr, 0, true);
}

std::vector<uint8_t> CompressLzma(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  LzmaEncoder enc(data.size(), [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  enc.Feed(data.data(), data.size());
  enc.Finish();
  return out;
}

}  // namespace dariza::pack
