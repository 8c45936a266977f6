// The builder's digest of a package: the CRC-32 of every block after the
// program image (trailer, payload, resource library, licence text), kept in
// a fixed-size record among the program image's resources, where no reader
// of the package layout looks. A changed byte in any block (a bad download,
// a disk, a proxy) is found before the installer uses the block. The record
// has the same size whatever it holds, so the builder lays out the image
// with an empty record, appends the blocks, and fills the record in at the
// end without moving anything (docs/PACKAGE-FORMAT.md).
#pragma once
#include <cstddef>
#include <cstdint>

namespace dariza {

// The resource that holds the record: type RT_RCDATA, this name, language
// neutral.
constexpr uint16_t kDigestResourceType = 10;
inline constexpr char kDigestResourceName[] = "DARIZADIGEST";
constexpr uint16_t kDigestResourceLanguage = 0;

// "DZDG", the record's version (1), the four CRC-32s, and the CRC-32 of the
// 24 bytes before it; all integers little-endian.
constexpr size_t kDigestRecordSize = 28;
constexpr uint32_t kDigestRecordVersion = 1;

struct PackageDigest {
  uint32_t trailer = 0;  // the trailer's 36 bytes
  uint32_t payload = 0;  // the payload block, its 13-byte header included
  uint32_t library = 0;  // the resource library block
  uint32_t licence = 0;  // the licence text block (0, the CRC-32 of nothing, without one)
};

void EncodeDigestRecord(const PackageDigest& d, uint8_t out[kDigestRecordSize]);

enum class DigestRecord {
  kValid,
  kLaterVersion,  // sound, but of a version this reader does not know: not checked
  kDamaged,       // the record itself is not what the builder wrote
};
DigestRecord DecodeDigestRecord(const uint8_t* data, size_t size, PackageDigest& out);

// The first block, in the order above, whose digest differs from the
// recorded one ("trailer", "payload block", "resource library block",
// "licence text block"); nullptr when every one matches.
const char* FirstDamagedBlock(const PackageDigest& recorded, const PackageDigest& found);

}  // namespace dariza
