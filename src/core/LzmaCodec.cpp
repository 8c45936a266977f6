// Decoding of the payload's raw LZMA stream with the fixed properties lc 0,
// lp 0, pb 2 (the LZMA SDK decoder); see LzmaCodec.h.
#include "core/LzmaCodec.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "LzmaDec.h"
#include "core/Bytes.h"

namespace dariza {

namespace {

void* SzAlloc(void*, size_t size) { return std::malloc(size); }
void SzFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {SzAlloc, SzFree};

// The fixed properties with the given dictionary size, as the decoder reads them.
void MakeProps(uint32_t dict, Byte (&props)[LZMA_PROPS_SIZE]) {
  props[0] = kLzmaPropsByte;
  PutLe32(props + 1, dict);
}

// The decoder's state with its probabilities and dictionary, freed on every
// path (the sink may raise a write error mid-stream).
class StreamDecoder {
 public:
  StreamDecoder() { LzmaDec_Construct(&state_); }
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  ~StreamDecoder() { LzmaDec_Free(&state_, &g_alloc); }
  CLzmaDec& state() { return state_; }

 private:
  CLzmaDec state_;
};

}  // namespace

bool DecodeLzmaBuffer(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced) {
  if (produced) *produced = 0;
  // The stream's own header is not trusted: the properties are fixed, and
  // the whole output buffer serves as the dictionary, so every distance
  // inside the decoded data is valid whatever the builder's dictionary was.
  Byte props[LZMA_PROPS_SIZE];
  MakeProps(static_cast<uint32_t>(std::min<uint64_t>(outSize, 0xFFFFFFFFu)), props);
  SizeT destLen = outSize;
  SizeT srcLen = inSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // Probabilities are allocated and freed inside this one call on every path.
  const SRes res = LzmaDecode(out, &destLen, in, &srcLen, props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &g_alloc);
  if (produced) *produced = destLen;
  return res == SZ_OK;
}

LzmaGrowResult DecodeLzmaGrowing(const uint8_t* in, size_t inSize, uint64_t outSize, std::vector<uint8_t>& out,
                                 size_t& produced) {
  constexpr size_t kFirstPiece = size_t(1) << 20;
  out.clear();
  produced = 0;
  Byte props[LZMA_PROPS_SIZE];
  MakeProps(static_cast<uint32_t>(std::min<uint64_t>(outSize, 0xFFFFFFFFu)), props);
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, props, LZMA_PROPS_SIZE, &g_alloc) != SZ_OK) return LzmaGrowResult::kNoDecoder;
  // The probabilities only: the dictionary is `out`, never wrapped, so every
  // distance means what it means in the one-buffer decoding.
  struct Probs {
    CLzmaDec* d;
    ~Probs() { LzmaDec_FreeProbs(d, &g_alloc); }
  } probs{&dec};

  out.resize(static_cast<size_t>(std::min<uint64_t>(outSize, kFirstPiece)));
  dec.dic = out.data();
  dec.dicBufSize = out.size();
  LzmaDec_Init(&dec);
  size_t used = 0;
  for (;;) {
    SizeT srcLen = inSize - used;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res = LzmaDec_DecodeToDic(&dec, out.size(), in + used, &srcLen, LZMA_FINISH_ANY, &status);
    used += srcLen;
    produced = dec.dicPos;
    if (res != SZ_OK) return LzmaGrowResult::kDataError;
    // Short of the buffer's end: the input ran out or an end marker came.
    if (dec.dicPos < out.size())
      return status == LZMA_STATUS_NEEDS_MORE_INPUT ? LzmaGrowResult::kInputEnded : LzmaGrowResult::kEndMarker;
    if (out.size() == outSize) return LzmaGrowResult::kDecoded;
    // Twice the size, up to the claim: the copy is the price of never
    // holding more than twice what was really decoded.
    out.resize(static_cast<size_t>(std::min<uint64_t>(outSize, uint64_t(out.size()) * 2)));
    dec.dic = out.data();
    dec.dicBufSize = out.size();
  }
}

uint32_t LzmaHeaderDictSize(const uint8_t* header) { return GetLe32(header + 1); }

LzmaStreamResult DecodeLzmaStream(LzmaSource& in, uint32_t window, uint64_t outSize, LzmaSink& out) {
  if (window == 0 || window > outSize) return LzmaStreamResult::kNotTried;
  // The decoder checks every match distance against the window it is given,
  // so a stream that needs a larger one fails instead of decoding wrongly.
  Byte props[LZMA_PROPS_SIZE];
  MakeProps(window, props);
  StreamDecoder decoder;
  CLzmaDec& d = decoder.state();
  if (LzmaDec_Allocate(&d, props, LZMA_PROPS_SIZE, &g_alloc) != SZ_OK) return LzmaStreamResult::kNotTried;
  LzmaDec_Init(&d);

  std::vector<uint8_t> piece(kLzmaInputPiece);
  size_t pos = 0, len = 0;
  bool inputEnded = false;
  uint64_t decoded = 0;
  SizeT flushed = 0;  // the window's bytes up to here are in the sink
  while (decoded < outSize) {
    if (d.dicPos == d.dicBufSize) d.dicPos = flushed = 0;
    if (pos == len && !inputEnded) {
      len = in.Read(piece.data(), piece.size());
      pos = 0;
      inputEnded = len == 0;
    }
    const SizeT start = d.dicPos;
    const SizeT limit = start + static_cast<SizeT>(std::min<uint64_t>(outSize - decoded, d.dicBufSize - start));
    SizeT srcLen = len - pos;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes res = LzmaDec_DecodeToDic(&d, limit, piece.data() + pos, &srcLen, LZMA_FINISH_ANY, &status);
    pos += srcLen;
    decoded += d.dicPos - start;
    if (res != SZ_OK) return LzmaStreamResult::kFailed;
    if (d.dicPos == d.dicBufSize || decoded == outSize) {
      out.Write(d.dic + flushed, d.dicPos - flushed);
      flushed = d.dicPos;
    }
    if (decoded == outSize) break;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) return LzmaStreamResult::kFailed;
    if (d.dicPos == start && srcLen == 0 && inputEnded) return LzmaStreamResult::kFailed;
  }
  return LzmaStreamResult::kDecoded;
}

}  // namespace dariza
