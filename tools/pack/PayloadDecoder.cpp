// The installer decodes in one call into a buffer of the claimed size. This
// decoder feeds the same LzmaDec state machine piece by piece and lets the
// buffer grow; the dictionary size is the claimed size as in the installer,
// and the buffer never wraps, so every distance means what it means there.
#include "PayloadDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "LzmaDec.h"
#include "core/LzmaCodec.h"

namespace dariza::pack {

namespace {

constexpr uint64_t kBytesPerInputByte = 7168;
constexpr uint64_t kSlack = 4096;
constexpr size_t kFirstPiece = size_t(1) << 20;

void* SzAlloc(void*, size_t size) { return std::malloc(size); }
void SzFree(void*, void* address) { std::free(address); }

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

uint64_t MaxLzmaOutput(uint64_t compressed) { return compressed * kBytesPerInputByte + kSlack; }

std::string DecodePayloadBlock(const uint8_t* in, size_t inSize, uint64_t claimed, std::vector<uint8_t>& out) {
  out.clear();
  if (claimed > MaxLzmaOutput(inSize))
    return "UnpackedSize " + Num(claimed) + " is more than a payload of " + Num(inSize) +
           " compressed bytes can decode to (at most " + Num(MaxLzmaOutput(inSize)) + ")";
  const uint32_t dict = uint32_t(std::min<uint64_t>(claimed, 0xFFFFFFFFu));
  const Byte props[LZMA_PROPS_SIZE] = {kLzmaPropsByte, Byte(dict), Byte(dict >> 8), Byte(dict >> 16), Byte(dict >> 24)};
  ISzAlloc alloc = {SzAlloc, SzFree};
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_AllocateProbs(&dec, props, LZMA_PROPS_SIZE, &alloc) != SZ_OK) return "cannot start the LZMA decoder";
  struct Probs {
    CLzmaDec* d;
    ISzAlloc* a;
    ~Probs() { LzmaDec_FreeProbs(d, a); }
  } probs{&dec, &alloc};

  std::string fault;
  try {
    out.resize(size_t(std::min<uint64_t>(claimed, kFirstPiece)));
    dec.dic = out.data();
    dec.dicBufSize = out.size();
    LzmaDec_Init(&dec);
    size_t used = 0;
    for (;;) {
      SizeT srcLen = inSize - used;
      ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
      const SRes res = LzmaDec_DecodeToDic(&dec, out.size(), in + used, &srcLen, LZMA_FINISH_ANY, &status);
      used += srcLen;
      if (res != SZ_OK) {
        fault = "LZMA data error after " + Num(dec.dicPos) + " of " + Num(claimed) + " bytes";
        break;
      }
      if (dec.dicPos < out.size()) {
        // Short of the buffer's end: the input ran out or an end marker came.
        if (status == LZMA_STATUS_NEEDS_MORE_INPUT)
          fault = "the payload data end after " + Num(dec.dicPos) + " of " + Num(claimed) + " bytes";
        else
          fault = "the payload stream ends after " + Num(dec.dicPos) + " of " + Num(claimed) + " bytes";
        break;
      }
      if (out.size() == claimed) break;
      // Twice the size, up to the claim: the copy is the price of never
      // holding more than twice what was really decoded.
      out.resize(size_t(std::min<uint64_t>(claimed, uint64_t(out.size()) * 2)));
      dec.dic = out.data();
      dec.dicBufSize = out.size();
    }
  } catch (const std::bad_alloc&) {
    fault = "not enough memory for " + Num(claimed) + " unpacked bytes";
  }
  if (!fault.empty()) out.clear();
  return fault;
}

}  // namespace dariza::pack
