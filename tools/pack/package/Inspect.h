// Reading a finished installer back: where its trailer is, whether its
// payload decodes, whether its directory and tail are what the installer
// expects. Shared by the list, verify and extract commands.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "core/Archive.h"
#include "core/Trailer.h"
#include "package/DigestRecord.h"

namespace dariza::pack {

struct Package {
  std::vector<uint8_t> file;
  PackageTrailer trailer;
  int64_t trailerOffset = -1;
  bool bareTrailer = false;      // found as the last 36 bytes, not where the reader looks
  std::vector<uint8_t> archive;  // the decoded payload
  std::vector<ArchiveEntry> entries;
  DigestState digest = DigestState::kNone;  // after CheckDigest
  unsigned codePage = 1252;  // of the names and texts, as the version resource records it
};

// Each step returns "" when sound, else the precise fault.
// `allowBare` also accepts a trailer that is the file's last 36 bytes (an
// unsigned package before signing), which the installer itself would not find.
std::string LocateTrailer(Package& p, bool allowBare);
std::string DecodePayload(Package& p);
std::string CheckDirectory(Package& p);
// In a signed file, the trailer ends where the certificate table begins
// (0 to 7 alignment bytes between), as the installer requires.
std::string CheckSignedPart(const Package& p);
std::string CheckDigest(Package& p);         // every block as the builder's digest record has it
std::string CheckLayout(const Package& p);   // no two blocks overlap
std::string CheckBlocks(const Package& p);   // program image, layout, a library block
std::string CheckLibrary(const Package& p);  // the library block is what the installer needs (LibraryCheck.h)
std::string CheckTargets(const Package& p);  // every target a path the installer can write (CheckTargetPlacement)
std::string CheckTail(const Package& p);     // the reader's window and the signature table

// Every check in order; "" means the installer will accept the file.
std::string VerifyPackage(Package& p);

// The steps that list and extract need before they read the entries:
// LocateTrailer (a bare trailer allowed), CheckLayout, DecodePayload,
// CheckDirectory; the first fault, or "".
std::string ReadPackageForListing(Package& p);

// The trailer's fields and one row per entry (after LocateTrailer, DecodePayload, CheckDirectory).
// Safe on a trailer that failed its checks: only blocks inside the file are read.
void PrintListing(const Package& p, std::ostream& out);

}  // namespace dariza::pack
