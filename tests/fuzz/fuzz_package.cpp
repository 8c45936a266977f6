// Fuzzes the package decoding as the installer does it, up to the archive
// directory: trailer search, bounds, LZMA decoding, directory and entries.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "core/Archive.h"
#include "core/LzmaCodec.h"
#include "core/Trailer.h"

using namespace dariza;

namespace {

// Unpacked sizes above this are skipped, so one input cannot ask for
// gigabytes; real payloads are larger, but the decoding paths are the same.
constexpr int32_t kUnpackedCap = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t fileSize = static_cast<int64_t>(size);
  const size_t tailLen = size < 6576 ? size : 6576;
  PackageTrailer t;
  const int64_t fromEnd = FindTrailer(data + size - tailLen, tailLen, fileSize, t);
  if (fromEnd < 0) return 0;
  const int64_t trailerAt = TrailerFileOffset(fileSize, fromEnd);
  if (!CheckTrailerBounds(t, trailerAt).empty()) return 0;
  if (t.UnpackedSize > kUnpackedCap) return 0;

  // Exactly the payload block in its own buffer, so any read past it is caught.
  const std::vector<uint8_t> payload(data + t.PayloadOffset, data + t.PayloadOffset + t.PayloadSize);
  std::vector<uint8_t> unpacked(static_cast<size_t>(t.UnpackedSize));
  size_t produced = 0;
  const bool ok = DecodeLzmaBuffer(payload.data() + kLzmaHeaderSize, payload.size() - kLzmaHeaderSize,
                                   unpacked.data(), unpacked.size(), &produced);
  FUZZ_CHECK(produced <= unpacked.size());
  if (!ok || produced != unpacked.size()) return 0;  // the installer rejects a short payload

  const size_t dataArea = unpacked.size() - kDirectorySize;
  const std::vector<ArchiveEntry> entries = DecodeDirectory(unpacked.data() + dataArea);
  volatile uint8_t sink = 0;
  for (const ArchiveEntry& e : entries) {
    if (!CheckEntryBounds(e, static_cast<int64_t>(dataArea)).empty()) continue;
    // A sound entry's first and last data bytes lie inside the data area.
    FUZZ_CHECK(static_cast<size_t>(e.offset) + static_cast<size_t>(e.size) <= dataArea);
    if (e.size > 0) sink = sink ^ unpacked[e.offset] ^ unpacked[static_cast<size_t>(e.offset) + e.size - 1];
    (void)ResolveTargetName(e.name, "C:\\windows", "C:\\Program Files\\Filter");
  }
  return 0;
}
