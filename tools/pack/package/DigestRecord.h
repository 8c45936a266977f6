// The package digest in the builder and the inspector: the record written
// into the program image's resources, read back, and the digest of a
// package's blocks (core/PackageDigest.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/PackageDigest.h"
#include "core/Trailer.h"

namespace dariza::pack {

// The image with the record of `d` among its resources (replacing one it
// carries), its resource section rebuilt as for the icon and the version
// information. The result has the same size for every digest, so the
// blocks after it keep their offsets when the record is filled in. Throws
// PackError naming `stubPath`.
std::vector<uint8_t> WithDigestRecord(const std::vector<uint8_t>& image, const PackageDigest& d,
                                      const std::string& stubPath);

enum class DigestState {
  kNone,          // no record: a package of an older builder or of another assembler
  kValid,
  kLaterVersion,  // a record of a version this builder does not know
  kDamaged,       // a record that is not what a builder wrote
};

// The record in the program image at the start of `file`.
DigestState ReadDigestRecord(const std::vector<uint8_t>& file, PackageDigest& out);

// The digest of the blocks the trailer at `trailerOffset` names; every block
// must lie inside `file` (CheckTrailerBounds).
PackageDigest DigestOfBlocks(const std::vector<uint8_t>& file, const PackageTrailer& t, int64_t trailerOffset);

}  // namespace dariza::pack
