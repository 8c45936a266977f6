// The Authenticode certificate table of a PE file: the WIN_CERTIFICATE
// record that the security directory points at, and the PKCS#7 signature
// in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sign/Authenticode.h"

namespace dariza::pack {

struct CertTable {
  bool present = false;       // the security directory names a table
  size_t offset = 0;          // file offset of the WIN_CERTIFICATE record
  size_t size = 0;            // the table's size, as the security directory gives it
  uint32_t recordLength = 0;  // the record's dwLength
  std::vector<uint8_t> blob;  // the PKCS#7 signature
  // Bytes after the signature that are not the record's alignment zeros (at
  // most 7 zero bytes to the next multiple of 8). Windows with
  // EnableCertPaddingCheck takes a file with any such byte as unsigned.
  size_t strayBytes = 0;
  size_t checksumPos = 0;       // the optional header's CheckSum field
  size_t securityEntryPos = 0;  // the security directory entry
};

// "" with `out` filled (out.present false for an unsigned file); else the
// fault. The table must run to the end of the file.
std::string ReadCertTable(const std::vector<uint8_t>& file, CertTable& out);

// The signatures a file carries: "" with `out` filled (empty when unsigned),
// or why they cannot be read.
std::string ReadSignatures(const std::vector<uint8_t>& file, std::vector<SignatureInfo>& out);

// "signature 1: Test Signer, sha256, RFC 3161 timestamp 2026-12-21 08:27:44 UTC"
std::string DescribeSignature(const SignatureInfo& s);

// The size of the record that holds a signature of `blobSize` bytes: the
// 8-byte header and the blob, rounded up to a multiple of 8.
inline size_t RecordSize(size_t blobSize) { return (8 + blobSize + 7) / 8 * 8; }

}  // namespace dariza::pack
