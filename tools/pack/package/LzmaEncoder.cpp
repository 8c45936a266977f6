// The SDK's encoder pulls its input and pushes its output through C
// callbacks; exceptions must not unwind through its C frames, so each
// callback catches, keeps the exception and reports an error code, and the
// exception is thrown again once LzmaEnc_Encode has returned.
#include "package/LzmaEncoder.h"

#include <LzmaEnc.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/PackError.h"

namespace dariza::pack {

namespace {

void* SdkAlloc(void*, size_t size) { return size ? std::malloc(size) : nullptr; }
void SdkFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SdkAlloc, SdkFree};

// One encoding's callbacks; the SDK's interface structs come first, so the
// SDK's `void* p` leads back to the whole object.
struct InStream {
  ISeqInStream vt;
  const ByteSource* source;
  uint64_t expected;
  uint64_t taken = 0;
  std::exception_ptr error;
};
struct OutStream {
  ISeqOutStream vt;
  const ByteSink* sink;
  std::exception_ptr error;
};
struct Progress {
  ICompressProgress vt;
  const ProgressReport* report;
  std::exception_ptr error;
};

SRes ReadIn(void* p, void* buf, size_t* size) {
  InStream* s = static_cast<InStream*>(p);
  try {
    size_t want = *size;
    if (uint64_t(want) > s->expected - s->taken) want = size_t(s->expected - s->taken);
    size_t got = want ? (*s->source)(static_cast<uint8_t*>(buf), want) : 0;
    if (got != want) throw PackError("internal: fewer archive bytes than announced");
    if (want == 0 && *size > 0) {
      // At the announced end the source must be empty too.
      uint8_t extra;
      if ((*s->source)(&extra, 1) != 0) throw PackError("internal: more archive bytes than announced");
    }
    s->taken += got;
    *size = got;
    return SZ_OK;
  } catch (...) {
    s->error = std::current_exception();
    *size = 0;
    return SZ_ERROR_READ;
  }
}

size_t WriteOut(void* p, const void* buf, size_t size) {
  OutStream* s = static_cast<OutStream*>(p);
  try {
    (*s->sink)(static_cast<const uint8_t*>(buf), size);
    return size;
  } catch (...) {
    s->error = std::current_exception();
    return 0;  // fewer bytes than given: the SDK stops with SZ_ERROR_WRITE
  }
}

SRes ReportProgress(void* p, UInt64 inSize, UInt64) {
  Progress* s = static_cast<Progress*>(p);
  try {
    if (*s->report) (*s->report)(inSize);
    return SZ_OK;
  } catch (...) {
    s->error = std::current_exception();
    return SZ_ERROR_PROGRESS;
  }
}

struct Encoder {
  CLzmaEncHandle h = LzmaEnc_Create(&g_alloc);
  ~Encoder() {
    if (h) LzmaEnc_Destroy(h, &g_alloc, &g_alloc);
  }
};

}  // namespace

std::vector<uint8_t> PayloadHeader(uint64_t unpackedSize) {
  std::vector<uint8_t> h(13);
  h[0] = 0x5A;
  for (int i = 0; i < 4; ++i) h[1 + i] = uint8_t(kDictionarySize >> (8 * i));
  for (int i = 0; i < 8; ++i) h[5 + i] = uint8_t(unpackedSize >> (8 * i));
  return h;
}

void EncodeLzma(uint64_t unpackedSize, const ByteSource& source, const ByteSink& sink,
                const ProgressReport& progress) {
  Encoder enc;
  if (!enc.h) throw PackError("out of memory for the LZMA encoder");
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 6;
  props.dictSize = kDictionarySize;  // the full window whatever the size: the header states it
  props.reduceSize = 0xFFFFFFFF;
  props.lc = 0;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;
  props.fb = kFastBytes;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.writeEndMark = 0;
  props.numThreads = 1;
  SRes r = LzmaEnc_SetProps(enc.h, &props);
  if (r != SZ_OK) throw PackError("LZMA encoder: bad properties (code " + std::to_string(r) + ")");

  InStream in{{ReadIn}, &source, unpackedSize, 0, nullptr};
  OutStream out{{WriteOut}, &sink, nullptr};
  Progress prog{{ReportProgress}, &progress, nullptr};
  r = LzmaEnc_Encode(enc.h, &out.vt, &in.vt, &prog.vt, &g_alloc, &g_alloc);
  for (const std::exception_ptr& e : {in.error, out.error, prog.error})
    if (e) std::rethrow_exception(e);
  if (r == SZ_ERROR_MEM) throw PackError("out of memory for the LZMA encoder");
  if (r != SZ_OK) throw PackError("LZMA encoder failed (code " + std::to_string(r) + ")");
  if (in.taken != unpackedSize) throw PackError("internal: fewer archive bytes than announced");
}

std::vector<uint8_t> CompressLzma(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  size_t at = 0;
  EncodeLzma(
      data.size(),
      [&](uint8_t* p, size_t n) {
        size_t k = std::min(n, data.size() - at);
        std::copy(data.data() + at, data.data() + at + k, p);
        at += k;
        return k;
      },
      [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  return out;
}

}  // namespace dariza::pack
