// Sizing the certificate table of an installer signed by any Authenticode
// tool so that the installer finds its trailer: 6,520..6,540 bytes must
// follow it. Only what no signature covers changes: the PE checksum, the
// security directory entry and the certificate table, and in the table only
// the unauthenticated parts of the signature (a filler attribute of computed
// length; where the table is too large, certificates verification does not
// need).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sign/Authenticode.h"

namespace dariza::pack {

struct FitResult {
  int64_t tailBefore = 0;  // bytes after the trailer as the file came
  int64_t tail = 0;        // ... and as fitted
  bool filler = false;
  size_t fillerBytes = 0;  // the filler's content
  int oldFillers = 0;      // fillers of an earlier fit, taken out first
  size_t strayBytes = 0;   // bytes after the signature in its record, dropped
  std::vector<DroppableCertificate> dropped;
  std::vector<SignatureInfo> signatures;
};

// Fits the signed installer `file` into `out`. Throws PackError (prefixed
// with `name`) with the reason, and with the byte counts when the signature
// cannot be made to fit.
FitResult FitSignedFile(const std::vector<uint8_t>& file, const std::string& name, std::vector<uint8_t>& out);

struct FitOptions {
  std::string input;
  std::string output;
};

// Reads, fits, checks the result as verify does and writes it; on any
// failure nothing is written. Reports what it did on `log`.
FitResult FitPackage(const FitOptions& o, std::ostream& log);

// What FitPackage reports: the signatures, each certificate dropped, the sizes.
void PrintFit(const FitResult& r, std::ostream& log);

}  // namespace dariza::pack
