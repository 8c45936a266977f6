// Checking the package against the builder's digest; see PackageCheck.h.
#include "package/PackageCheck.h"

#include <windows.h>

#include <algorithm>

#include "context/StepLog.h"
#include "core/Crc32.h"
#include "core/InstallError.h"

namespace dariza {

namespace {

const char kDamaged[] = "The installer file is damaged; obtain it again";
constexpr size_t kPiece = 1 << 20;

[[noreturn]] void Damaged(const char* what) {
  LogF("the installer file is damaged: the %s is not what the builder recorded", what);
  throw InstallError(kDamaged);
}

[[noreturn]] void DamagedImage() {
  LogLine("the installer file is damaged: its program image's headers, which say where the signed part ends, "
          "are not readable");
  throw InstallError(kDamaged);
}

void Compare(const PackageDigest& recorded, const PackageDigest& found) {
  if (const char* block = FirstDamagedBlock(recorded, found)) Damaged(block);
}

}  // namespace

void CheckSignedPart(FileStream& self, int64_t fileSize, int64_t trailerOffset) {
  uint8_t dos[64];
  if (fileSize < int64_t(sizeof dos)) DamagedImage();
  self.Seek(0);
  self.ReadExact(dos, sizeof dos);
  const int64_t at = PeHeaderOffset(dos, sizeof dos);
  if (at < 0 || at + int64_t(kPeHeadersReadSize) > fileSize) DamagedImage();
  uint8_t pe[kPeHeadersReadSize];
  self.Seek(at);
  self.ReadExact(pe, sizeof pe);
  SecurityDirectory security;
  if (!ReadSecurityDirectory(pe, sizeof pe, security)) DamagedImage();
  if (!security.present) {
    LogLine("package: no certificate table (an unsigned installer); the trailer is taken where it was found");
    return;
  }
  const std::string fault = CheckTrailerInSignedPart(trailerOffset, security);
  if (!fault.empty()) {
    LogF("the installer file is damaged: %s", fault.c_str());
    throw InstallError(kDamaged);
  }
  LogF("package: the trailer at offset %ld ends the signed part, which ends at %ld where the certificate table "
       "(%ld bytes) begins",
       static_cast<long>(trailerOffset), static_cast<long>(security.offset), static_cast<long>(security.size));
}

RecordedDigest ReadRecordedDigest() {
  RecordedDigest r;
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceA(self, kDigestResourceName, MAKEINTRESOURCEA(kDigestResourceType));
  if (!found) {
    LogLine("package digest: none recorded (an older builder or another assembler); the blocks are not checked");
    return r;
  }
  HGLOBAL loaded = LoadResource(self, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(self, found);
  switch (DecodeDigestRecord(static_cast<const uint8_t*>(data), data ? size : 0, r.digest)) {
    case DigestRecord::kValid:
      r.present = true;
      break;
    case DigestRecord::kLaterVersion:
      LogLine("package digest: a record of a later builder; the blocks are not checked");
      break;
    case DigestRecord::kDamaged:
      Damaged("digest record");
  }
  return r;
}

void CheckTrailerDigest(const RecordedDigest& recorded, const uint8_t* trailer) {
  if (!recorded.present) return;
  if (Crc32(0, trailer, kTrailerSize) != recorded.digest.trailer) Damaged("trailer");
}

void CheckBlockDigests(const RecordedDigest& recorded, FileStream& self, const PackageTrailer& t,
                       const std::vector<uint8_t>& library, const std::string& licence) {
  if (!recorded.present) return;
  const LogTimer timer;
  PackageDigest found = recorded.digest;  // the trailer was checked already
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(t.PayloadSize, kPiece)));
  self.Seek(t.PayloadOffset);
  found.payload = 0;
  for (int64_t left = t.PayloadSize; left > 0;) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
    self.ReadExact(piece.data(), n);
    found.payload = Crc32(found.payload, piece.data(), n);
    left -= static_cast<int64_t>(n);
  }
  found.library = Crc32(0, library.data(), library.size());
  found.licence = Crc32(0, reinterpret_cast<const uint8_t*>(licence.data()), licence.size());
  Compare(recorded.digest, found);
  LogF("package digest: trailer, payload (%ld bytes), resource library and licence text as recorded, checked in %lu ms",
       static_cast<long>(t.PayloadSize), timer.Ms());
}

}  // namespace dariza
