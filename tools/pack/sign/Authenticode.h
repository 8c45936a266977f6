// The PKCS#7 signature of an Authenticode certificate table, read as far as
// sizing it needs: its signatures (the primary one, nested ones, their
// timestamps), the certificate sets they carry, and the blob encoded again
// with certificates dropped or with a filler attribute of a chosen size.
// Nothing any signature covers is ever changed: the unauthenticated parts
// (certificate sets and unauthenticated attributes) are all that may move.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sign/Der.h"

namespace dariza::pack {

// One signature as verifiers count them: the primary first, then the
// nested ones in the order they are stored.
struct SignatureInfo {
  int index = 0;        // 1, 2, ...
  bool nested = false;  // stored inside the primary signature
  std::string signer;   // the signing certificate's common name (or its subject)
  std::string digest;   // "sha256", or the algorithm's identifier
  std::string timestamp;      // "" when there is none, else "RFC 3161" or "countersignature"
  std::string timestampTime;  // as the timestamp states it, "2026-12-21 08:27:44 UTC"
};

// A certificate that verification does not need, and why.
struct DroppableCertificate {
  std::string where;    // "signature 1", "the timestamp of signature 2", ...
  std::string subject;  // common name
  size_t size = 0;      // its encoded bytes
  std::string reason;   // "a second copy", "on no signer's chain", "a root ..."
};

// A part of the signature that could be left out when signing, with its
// encoded size: what a signature that does not fit could do without.
struct SignaturePart {
  std::string what;  // "the 3 certificates of signature 1", "the timestamp of signature 1", ...
  size_t size = 0;
};

class AuthenticodeSignature {
 public:
  // Reads a PKCS#7 SignedData blob (the content of a WIN_CERTIFICATE);
  // "" or the fault. Bytes after the blob are not looked at.
  std::string Read(const std::vector<uint8_t>& blob);

  std::vector<SignatureInfo> Signatures();
  std::vector<SignaturePart> Parts();

  // Removes every filler attribute a previous fit added; returns how many.
  int RemoveFillers();

  // Certificates verification does not need, in the order they are best
  // dropped: second copies, then certificates on no signer's chain, then
  // roots (which the verifying machine must trust anyway); larger first.
  std::vector<DroppableCertificate> Droppable();
  // Drops the first of Droppable().
  void DropFirst();

  // Adds (or replaces) the filler: an unauthenticated attribute of the
  // primary signer, an OCTET STRING of `contentBytes` zero bytes under an
  // identifier of our own.
  void SetFiller(size_t contentBytes);
  void ClearFiller();

  size_t Size() const { return root_.Size(); }
  std::vector<uint8_t> Encode() const { return root_.Encode(); }

  // The blob with every certificate set emptied and every filler removed:
  // everything a signature covers, and more. Two blobs that give the same
  // bytes here differ only in what fitting may change.
  std::vector<uint8_t> SignedParts() const;

  // The identifier of the filler attribute (2.25: derived from a UUID, so
  // it is ours without registration).
  static const char* FillerOid();

 private:
  der::Node root_;
};

}  // namespace dariza::pack
