// The package's blocks checked against the digest the builder recorded
// among this program's resources (core/PackageDigest.h), before any of them
// is used: before the resource library is written or bound, the licence
// shown or the payload decoded.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/PackageDigest.h"
#include "core/Trailer.h"
#include "package/FileStream.h"

namespace dariza {

// What the builder recorded; `present` false for a package without a record
// (an older builder, another assembler) or with one of a later version,
// which is installed unchecked, as the step log says.
struct RecordedDigest {
  bool present = false;
  PackageDigest digest;
};

// Where the signed part of the installer file ends, from its own PE
// headers, and whether the trailer at `trailerOffset` ends there (0 to 7
// alignment bytes allowed; core/Trailer.h). A trailer outside the signed
// part ends the run: "The installer file is damaged" (InstallError), the
// step log saying where the trailer lay and where the signed part ends. An
// unsigned installer passes as it is.
void CheckSignedPart(FileStream& self, int64_t fileSize, int64_t trailerOffset);

// The record among this program's resources. A record that is not what a
// builder writes ends the run as a damaged file would.
RecordedDigest ReadRecordedDigest();

// The trailer's 36 bytes as found, before any of its fields is used.
void CheckTrailerDigest(const RecordedDigest& recorded, const uint8_t* trailer);

// The payload block, read once from `self`, and the library and licence
// blocks already in memory. A difference ends the run: "The installer file
// is damaged" (InstallError), the block named in the step log.
void CheckBlockDigests(const RecordedDigest& recorded, FileStream& self, const PackageTrailer& t,
                       const std::vector<uint8_t>& library, const std::string& licence);

}  // namespace dariza
