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

int64_t PeHeaderOffset(const uint8_t* dos, size_t len) {
  if (len < 64 || dos[0] != 'M' || dos[1] != 'Z') return -1;
  return int64_t(GetLe32(dos + 0x3C));
}

bool ReadSecurityDirectory(const uint8_t* pe, size_t len, SecurityDirectory& out) {
  out = SecurityDirectory();
  constexpr size_t kFileHeader = 4, kOptional = 24;
  constexpr uint32_t kSecurityIndex = 4;
  if (len < kOptional + 2 || pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return false;
  const size_t optionalSize = size_t(pe[kFileHeader + 16]) | size_t(pe[kFileHeader + 17]) << 8;
  const unsigned magic = unsigned(pe[kOptional]) | unsigned(pe[kOptional + 1]) << 8;
  size_t countAt = 0;  // NumberOfRvaAndSizes, right before the directories
  if (magic == 0x10b)
    countAt = 92;
  else if (magic == 0x20b)
    countAt = 108;
  else
    return false;
  if (optionalSize < countAt + 4 || len < kOptional + countAt + 4) return false;
  const uint32_t count = GetLe32(pe + kOptional + countAt);
  const size_t entry = countAt + 4 + 8 * kSecurityIndex;
  // A directory the header does not count, or that lies past the optional
  // header, is absent.
  if (count <= kSecurityIndex || optionalSize < entry + 8) return true;
  if (len < kOptional + entry + 8) return false;
  out.offset = int64_t(GetLe32(pe + kOptional + entry));
  out.size = int64_t(GetLe32(pe + kOptional + entry + 4));
  out.present = out.offset != 0 || out.size != 0;
  return true;
}

std::string CheckTrailerInSignedPart(int64_t trailerOffset, const SecurityDirectory& security) {
  if (!security.present) return {};
  const int64_t trailerEnd = trailerOffset + int64_t(kTrailerSize);
  const int64_t table = security.offset, tableEnd = security.offset + security.size;
  if (trailerEnd <= table && table - trailerEnd <= kMaxSignedPartPadding) return {};
  std::string where;
  if (trailerOffset >= tableEnd)
    where = "after the certificate table";
  else if (trailerOffset >= table)
    where = "inside the certificate table";
  else if (trailerEnd > table)
    where = "across the start of the certificate table";
  else
    where = Num(table - trailerEnd) + " bytes before the certificate table (at most " +
            Num(kMaxSignedPartPadding) + " alignment bytes may lie between)";
  return "the trailer at offset " + Num(trailerOffset) + " lies " + where + ", outside the signed part, which ends at " +
         Num(table) + " where the certificate table (" + Num(security.size) + " bytes) begins";
}

}  // namespace dariza
