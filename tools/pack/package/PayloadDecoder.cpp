// The installer decodes in one call into a buffer of the claimed size; the
// core's growing decoding (DecodeLzmaGrowing) feeds the same LzmaDec state
// machine with the same dictionary and lets the buffer grow instead.
#include "package/PayloadDecoder.h"

#include <new>

#include "core/LzmaCodec.h"

namespace dariza::pack {

namespace {

constexpr uint64_t kBytesPerInputByte = 7168;
constexpr uint64_t kSlack = 4096;

std::string Num(uint64_t v) { return std::to_string(v); }

}  // namespace

uint64_t MaxLzmaOutput(uint64_t compressed) { return compressed * kBytesPerInputByte + kSlack; }

std::string DecodePayloadBlock(const uint8_t* in, size_t inSize, uint64_t claimed, std::vector<uint8_t>& out) {
  out.clear();
  if (claimed > MaxLzmaOutput(inSize))
    return "UnpackedSize " + Num(claimed) + " is more than a payload of " + Num(inSize) +
           " compressed bytes can decode to (at most " + Num(MaxLzmaOutput(inSize)) + ")";
  std::string fault;
  size_t produced = 0;
  try {
    switch (DecodeLzmaGrowing(in, inSize, claimed, out, produced)) {
      case LzmaGrowResult::kDecoded:
        break;
      case LzmaGrowResult::kNoDecoder:
        fault = "cannot start the LZMA decoder";
        break;
      case LzmaGrowResult::kDataError:
        fault = "LZMA data error after " + Num(produced) + " of " + Num(claimed) + " bytes";
        break;
      case LzmaGrowResult::kInputEnded:
        fault = "the payload data end after " + Num(produced) + " of " + Num(claimed) + " bytes";
        break;
      case LzmaGrowResult::kEndMarker:
        fault = "the payload stream ends after " + Num(produced) + " of " + Num(claimed) + " bytes";
        break;
    }
  } catch (const std::bad_alloc&) {
    fault = "not enough memory for " + Num(claimed) + " unpacked bytes";
  }
  if (!fault.empty()) out.clear();
  return fault;
}

}  // namespace dariza::pack
