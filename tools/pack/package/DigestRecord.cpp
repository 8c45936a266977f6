// The digest record among the program image's resources.
#include "package/DigestRecord.h"

#include <algorithm>

#include "core/Crc32.h"
#include "host/PackError.h"
#include "pe/PeImage.h"
#include "pe/PeResources.h"
#include "pe/ResourceSection.h"

namespace dariza::pack {

namespace {

ResKey RecordName() {
  ResKey k;
  k.named = true;
  for (const char* c = kDigestResourceName; *c; ++c) k.name.push_back(char16_t(*c));
  return k;
}

bool IsRecord(const Resource& r) { return r.type.IsId(kDigestResourceType) && r.name == RecordName(); }

}  // namespace

std::vector<uint8_t> WithDigestRecord(const std::vector<uint8_t>& image, const PackageDigest& d,
                                      const std::string& stubPath) {
  PeLayout pe;
  std::vector<Resource> rs;
  std::string why = ReadPeLayout(image.data(), image.size(), pe);
  if (why.empty()) why = ReadResources(image.data(), image.size(), pe, rs);
  if (!why.empty()) throw PackError("stub " + stubPath + ": " + why);
  rs.erase(std::remove_if(rs.begin(), rs.end(), IsRecord), rs.end());
  Resource record;
  record.type = ResKey::Id(kDigestResourceType);
  record.name = RecordName();
  record.language = kDigestResourceLanguage;
  record.data.resize(kDigestRecordSize);
  EncodeDigestRecord(d, record.data.data());
  rs.push_back(std::move(record));
  try {
    return ReplaceResourceSection(image, rs);
  } catch (const PackError& e) {
    throw PackError("stub " + stubPath + ": " + e.what());
  }
}

DigestState ReadDigestRecord(const std::vector<uint8_t>& file, PackageDigest& out) {
  PeLayout pe;
  std::vector<Resource> rs;
  if (!ReadPeLayout(file.data(), file.size(), pe).empty() || !ReadResources(file.data(), file.size(), pe, rs).empty())
    return DigestState::kNone;
  const Resource* found = nullptr;
  for (const Resource& r : rs) {
    if (!IsRecord(r)) continue;
    if (found) return DigestState::kDamaged;  // two records: not the builder's
    found = &r;
  }
  if (!found) return DigestState::kNone;
  switch (DecodeDigestRecord(found->data.data(), found->data.size(), out)) {
    case DigestRecord::kValid: return DigestState::kValid;
    case DigestRecord::kLaterVersion: return DigestState::kLaterVersion;
    case DigestRecord::kDamaged: break;
  }
  return DigestState::kDamaged;
}

PackageDigest DigestOfBlocks(const std::vector<uint8_t>& file, const PackageTrailer& t, int64_t trailerOffset) {
  const uint8_t* f = file.data();
  PackageDigest d;
  d.trailer = Crc32(0, f + trailerOffset, kTrailerSize);
  d.payload = Crc32(0, f + t.PayloadOffset, size_t(t.PayloadSize));
  if (t.LibrarySize > 0) d.library = Crc32(0, f + t.LibraryOffset, size_t(t.LibrarySize));
  if (t.TextLength > 0) d.licence = Crc32(0, f + t.TextOffset, size_t(t.TextLength));
  return d;
}

}  // namespace dariza::pack
