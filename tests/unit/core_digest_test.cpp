// The package digest: CRC-32 itself, the record the builder writes into the
// program image, and which block a difference names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Crc32.h"
#include "core/PackageDigest.h"

using namespace dariza;

namespace {

uint32_t CrcOf(const std::string& s) { return Crc32(0, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace

TEST(Crc32, KnownValuesAndPieces) {
  // The check value of the standard, and values zlib gives.
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(CrcOf(""), 0u);
  EXPECT_EQ(CrcOf("a"), 0xE8B7BE43u);
  EXPECT_EQ(CrcOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  EXPECT_EQ(CrcOf(std::string(1000, '\0')), 0x060B1780u);
  // In pieces of every length around the eight-byte steps, from every offset.
  std::vector<uint8_t> data(257);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  const uint32_t whole = Crc32(0, data.data(), data.size());
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    const uint32_t head = Crc32(0, data.data(), cut);
    ASSERT_EQ(Crc32(head, data.data() + cut, data.size() - cut), whole) << cut;
  }
  // One changed bit anywhere changes it.
  for (size_t i = 0; i < data.size(); ++i) {
    data[i] ^= 0x10;
    ASSERT_NE(Crc32(0, data.data(), data.size()), whole) << i;
    data[i] ^= 0x10;
  }
}

TEST(PackageDigest, RecordRoundTripAndItsFaults) {
  PackageDigest d;
  d.trailer = 0x11223344;
  d.payload = 0xDEADBEEF;
  d.library = 0x01020304;
  d.licence = 0;
  uint8_t record[kDigestRecordSize];
  EncodeDigestRecord(d, record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), "DZDG");
  EXPECT_EQ(record[4], 1);
  EXPECT_EQ(record[8], 0x44);  // little-endian
  PackageDigest back;
  ASSERT_EQ(DecodeDigestRecord(record, sizeof record, back), DigestRecord::kValid);
  EXPECT_EQ(back.trailer, d.trailer);
  EXPECT_EQ(back.payload, d.payload);
  EXPECT_EQ(back.library, d.library);
  EXPECT_EQ(back.licence, d.licence);

  // A later version, sound in itself: not checked rather than refused.
  uint8_t later[kDigestRecordSize];
  std::memcpy(later, record, sizeof later);
  later[4] = 2;
  const uint32_t self = Crc32(0, later, kDigestRecordSize - 4);
  for (int i = 0; i < 4; ++i) later[kDigestRecordSize - 4 + i] = uint8_t(self >> (8 * i));
  EXPECT_EQ(DecodeDigestRecord(later, sizeof later, back), DigestRecord::kLaterVersion);

  // Any changed byte of the record, and any other size, is a damaged record.
  for (size_t i = 0; i < kDigestRecordSize; ++i) {
    uint8_t changed[kDigestRecordSize];
    std::memcpy(changed, record, sizeof changed);
    changed[i] ^= 0x01;
    EXPECT_EQ(DecodeDigestRecord(changed, sizeof changed, back), DigestRecord::kDamaged) << i;
  }
  std::vector<uint8_t> longer(record, record + kDigestRecordSize);
  longer.push_back(0);
  EXPECT_EQ(DecodeDigestRecord(longer.data(), longer.size(), back), DigestRecord::kDamaged);
  EXPECT_EQ(DecodeDigestRecord(record, kDigestRecordSize - 1, back), DigestRecord::kDamaged);
  const uint8_t zeros[kDigestRecordSize] = {};
  EXPECT_EQ(DecodeDigestRecord(zeros, sizeof zeros, back), DigestRecord::kDamaged);
}

TEST(PackageDigest, TheFirstDifferingBlockIsNamed) {
  const PackageDigest recorded{1, 2, 3, 4};
  struct Case {
    PackageDigest found;
    const char* block;  // nullptr: all match
  } cases[] = {
      {{1, 2, 3, 4}, nullptr},
      {{9, 2, 3, 4}, "trailer"},
      {{1, 9, 3, 4}, "payload block"},
      {{1, 2, 9, 4}, "resource library block"},
      {{1, 2, 3, 9}, "licence text block"},
      {{9, 9, 9, 9}, "trailer"},  // the trailer locates the others: named first
      {{1, 9, 9, 4}, "payload block"},
  };
  for (const Case& c : cases) {
    const char* block = FirstDamagedBlock(recorded, c.found);
    if (!c.block)
      EXPECT_EQ(block, nullptr);
    else
      EXPECT_STREQ(block, c.block);
  }
}
