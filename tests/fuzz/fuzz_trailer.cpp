// Fuzzes the trailer search and the bounds check over arbitrary file tails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "core/Trailer.h"

using namespace dariza;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is the whole file; the reader hands over at most its last 6,576 bytes.
  const size_t tailLen = size < 6576 ? size : 6576;
  // A private copy of exactly the tail, so ASan sees any read before it.
  std::vector<uint8_t> tail(data + size - tailLen, data + size);
  PackageTrailer t;
  const int64_t fromEnd = FindTrailer(tail.data(), tail.size(), static_cast<int64_t>(size), t);
  FUZZ_CHECK(fromEnd == -1 || (fromEnd >= 6556 && fromEnd <= 6576));
  FUZZ_CHECK((fromEnd > 0) == t.HasSignature());
  if (fromEnd > 0) {
    uint8_t again[kTrailerSize];
    EncodeTrailer(t, again);
    FUZZ_CHECK(std::memcmp(again, tail.data() + tail.size() - fromEnd, kTrailerSize) == 0);
    const int64_t limit = TrailerFileOffset(static_cast<int64_t>(size), fromEnd);
    if (CheckTrailerBounds(t, limit).empty()) {
      // A sound trailer's blocks lie inside the bytes before it.
      FUZZ_CHECK(t.PayloadOffset >= 0 && int64_t(t.PayloadOffset) + t.PayloadSize <= limit);
      FUZZ_CHECK(t.PayloadSize >= 13 && t.UnpackedSize >= 4608);
      FUZZ_CHECK(t.LibrarySize <= 0 || (t.LibraryOffset >= 0 && int64_t(t.LibraryOffset) + t.LibrarySize <= limit));
      FUZZ_CHECK(t.TextLength <= 0 || (t.TextOffset >= 0 && int64_t(t.TextOffset) + t.TextLength <= limit));
    }
  }
  // Any 36 bytes decode, and the check copes with any limit, negative ones too.
  if (size >= kTrailerSize) {
    const PackageTrailer raw = DecodeTrailer(data);
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits |= uint64_t(data[28 + i]) << (8 * i);
    (void)CheckTrailerBounds(raw, static_cast<int64_t>(size));
    (void)CheckTrailerBounds(raw, static_cast<int64_t>(bits));
  }
  return 0;
}
