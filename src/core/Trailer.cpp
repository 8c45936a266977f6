// The 36-byte package trailer and the search for it at the end of the
// installer file.
#include "core/Trailer.h"

#include <cstring>

#include "core/Bytes.h"

namespace dariza {

bool PackageTrailer::HasSignature() const {
  // Read as text up to the first zero byte, at most 8 bytes: equal to the
  // eight letters exactly when all eight bytes are those letters.
  return std::memcmp(Signature, kSignature, sizeof kSignature) == 0;
}

PackageTrailer DecodeTrailer(const uint8_t* b) {
  PackageTrailer t;
  t.PayloadOffset = GetLe32s(b + 0);
  t.PayloadSize = GetLe32s(b + 4);
  t.UnpackedSize = GetLe32s(b + 8);
  t.TextOffset = GetLe32s(b + 12);
  t.TextLength = GetLe32s(b + 16);
  t.LibraryOffset = GetLe32s(b + 20);
  t.LibrarySize = GetLe32s(b + 24);
  std::memcpy(t.Signature, b + kTrailerSignatureOffset, sizeof t.Signature);
  return t;
}

void EncodeTrailer(const PackageTrailer& t, uint8_t* b) {
  PutLe32(b + 0, static_cast<uint32_t>(t.PayloadOffset));
  PutLe32(b + 4, static_cast<uint32_t>(t.PayloadSize));
  PutLe32(b + 8, static_cast<uint32_t>(t.UnpackedSize));
  PutLe32(b + 12, static_cast<uint32_t>(t.TextOffset));
  PutLe32(b + 16, static_cast<uint32_t>(t.TextLength));
  PutLe32(b + 20, static_cast<uint32_t>(t.LibraryOffset));
  PutLe32(b + 24, static_cast<uint32_t>(t.LibrarySize));
  std::memcpy(b + kTrailerSignatureOffset, t.Signature, sizeof t.Signature);
}

int64_t FindTrailer(const uint8_t* tail, size_t tailLen, int64_t fileSize, PackageTrailer& out) {
  out = PackageTrailer();
  if (fileSize < 0) return -1;
  // Only bytes that are both in the file and in the buffer can be read.
  const int64_t avail = static_cast<int64_t>(tailLen) < fileSize ? static_cast<int64_t>(tailLen) : fileSize;
  for (int i = 0; i < kTrailerSearchPositions; ++i) {
    const int64_t fromEnd = kTrailerSearchBase + i;
    if (fromEnd > avail) break;  // this and every later candidate lie before the file's start
    out = DecodeTrailer(tail + (static_cast<int64_t>(tailLen) - fromEnd));
    if (out.HasSignature()) return fromEnd;
  }
  return -1;
}

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// A block [offset, offset + size) that must lie inside [0, limit).
std::string CheckBlock(const char* offName, int32_t offset, const char* sizeName, int32_t size, int64_t limit) {
  if (offset < 0) return std::string(offName) + " " + Num(offset) + " is negative";
  if (int64_t(offset) + size > limit) {
    return std::string(offName) + " " + Num(offset) + " + " + sizeName + " " + Num(size) + " = " +
           Num(int64_t(offset) + size) + " reaches past " + Num(limit);
  }
  return {};
}

}  // namespace

std::string CheckTrailerBounds(const PackageTrailer& t, int64_t limit) {
  if (t.PayloadSize < int32_t(13)) return "PayloadSize " + Num(t.PayloadSize) + " is below 13";
  if (t.UnpackedSize < int32_t(4608)) return "UnpackedSize " + Num(t.UnpackedSize) + " is below 4608";
  std::string fault = CheckBlock("PayloadOffset", t.PayloadOffset, "PayloadSize", t.PayloadSize, limit);
  // A size of 0 or less means the block is absent, so its offset is not used.
  if (fault.empty() && t.TextLength > 0)
    fault = CheckBlock("TextOffset", t.TextOffset, "TextLength", t.TextLength, limit);
  if (fault.empty() && t.LibrarySize > 0)
    fault = CheckBlock("LibraryOffset", t.LibraryOffset, "LibrarySize", t.LibrarySize, limit);
  return fault;
}

}  // namespace dariza
