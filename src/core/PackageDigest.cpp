// The digest record's bytes and the comparison of digests.
#include "core/PackageDigest.h"

#include <cstring>

#include "core/Bytes.h"
#include "core/Crc32.h"

namespace dariza {

namespace {

const uint8_t kMagic[4] = {'D', 'Z', 'D', 'G'};
constexpr size_t kSelfCheck = kDigestRecordSize - 4;

}  // namespace

void EncodeDigestRecord(const PackageDigest& d, uint8_t out[kDigestRecordSize]) {
  std::memcpy(out, kMagic, sizeof kMagic);
  PutLe32(out + 4, kDigestRecordVersion);
  PutLe32(out + 8, d.trailer);
  PutLe32(out + 12, d.payload);
  PutLe32(out + 16, d.library);
  PutLe32(out + 20, d.licence);
  PutLe32(out + kSelfCheck, Crc32(0, out, kSelfCheck));
}

DigestRecord DecodeDigestRecord(const uint8_t* data, size_t size, PackageDigest& out) {
  if (size != kDigestRecordSize || std::memcmp(data, kMagic, sizeof kMagic) != 0 ||
      GetLe32(data + kSelfCheck) != Crc32(0, data, kSelfCheck))
    return DigestRecord::kDamaged;
  if (GetLe32(data + 4) != kDigestRecordVersion) return DigestRecord::kLaterVersion;
  out.trailer = GetLe32(data + 8);
  out.payload = GetLe32(data + 12);
  out.library = GetLe32(data + 16);
  out.licence = GetLe32(data + 20);
  return DigestRecord::kValid;
}

const char* FirstDamagedBlock(const PackageDigest& recorded, const PackageDigest& found) {
  if (recorded.trailer != found.trailer) return "trailer";
  if (recorded.payload != found.payload) return "payload block";
  if (recorded.library != found.library) return "resource library block";
  if (recorded.licence != found.licence) return "licence text block";
  return nullptr;
}

}  // namespace dariza
