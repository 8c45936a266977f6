// Memory-to-memory decoding of the payload's raw LZMA stream with the fixed
// properties lc 0, lp 0, pb 2 (the LZMA SDK decoder).
#include "core/LzmaCodec.h"

#include <algorithm>
#include <cstdlib>

#include "LzmaDec.h"

namespace dariza {

namespace {

void* SzAlloc(void*, size_t size) { return std::malloc(size); }
void SzFree(void*, void* address) { std::free(address); }

}  // namespace

bool DecodeLzmaBuffer(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, size_t* produced) {
  if (produced) *produced = 0;
  // The stream's own header is not trusted: the properties are fixed, and
  // the whole output buffer serves as the dictionary, so every distance
  // inside the decoded data is valid whatever the builder's dictionary was.
  const uint32_t dict = static_cast<uint32_t>(std::min<uint64_t>(outSize, 0xFFFFFFFFu));
  const Byte props[LZMA_PROPS_SIZE] = {kLzmaPropsByte, static_cast<Byte>(dict), static_cast<Byte>(dict >> 8),
                                       static_cast<Byte>(dict >> 16), static_cast<Byte>(dict >> 24)};
  ISzAlloc alloc = {SzAlloc, SzFree};
  SizeT destLen = outSize;
  SizeT srcLen = inSize;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // Probabilities are allocated and freed inside this one call on every path.
  const SRes res = LzmaDecode(out, &destLen, in, &srcLen, props, LZMA_PROPS_SIZE, LZMA_FINISH_ANY, &status, &alloc);
  if (produced) *produced = destLen;
  return res == SZ_OK;
}

}  // namespace dariza
