// Fuzzes the reading and re-encoding of Authenticode signatures, as fit
// does it: the strict DER reader, the walk over signatures, nested ones and
// timestamps, the certificates that may be dropped, and the filler. What
// reads encodes back to its own bytes, and whatever fit may change leaves
// every signed part as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzCheck.h"
#include "sign/Authenticode.h"

using namespace dariza::pack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> blob(data, data + size);
  AuthenticodeSignature sig;
  if (!sig.Read(blob).empty()) return 0;
  const std::vector<uint8_t> own = sig.Encode();
  FUZZ_CHECK(own.size() <= blob.size() && std::equal(own.begin(), own.end(), blob.begin()));
  const std::vector<uint8_t> signedParts = sig.SignedParts();
  (void)sig.Signatures();
  (void)sig.Parts();
  sig.RemoveFillers();
  for (int i = 0; i < 4 && !sig.Droppable().empty(); ++i) sig.DropFirst();
  sig.SetFiller(size ? size_t(data[size - 1]) * 3 : 0);
  const std::vector<uint8_t> changed = sig.Encode();
  FUZZ_CHECK(changed.size() == sig.Size());
  AuthenticodeSignature again;
  FUZZ_CHECK(again.Read(changed).empty());
  FUZZ_CHECK(again.Encode() == changed);
  FUZZ_CHECK(again.SignedParts() == signedParts);
  FUZZ_CHECK(again.RemoveFillers() == 1);
  return 0;
}
