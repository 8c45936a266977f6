// Reading the certificate table out of a PE file.
#include "sign/CertTable.h"

#include "core/Bytes.h"
#include "pe/PeImage.h"

namespace dariza::pack {

namespace {
std::string Num(uint64_t v) { return std::to_string(v); }
}  // namespace

std::string ReadCertTable(const std::vector<uint8_t>& file, CertTable& out) {
  out = CertTable();
  PeLayout l;
  std::string why = ReadPeLayout(file.data(), file.size(), l);
  if (!why.empty()) return why;
  if (l.DirectoryCount() <= kDirSecurity) return "";
  out.checksumPos = l.optional + kOptCheckSum;
  out.securityEntryPos = l.DirectoryPos(kDirSecurity);
  const uint64_t offset = GetLe32(file.data() + out.securityEntryPos);
  const uint64_t size = GetLe32(file.data() + out.securityEntryPos + 4);
  if (offset == 0 && size == 0) return "";
  out.present = true;
  if (offset + size > file.size())
    return "the certificate table (" + Num(offset) + " + " + Num(size) + ") runs past the end of the file (" +
           Num(file.size()) + ")";
  if (offset + size != file.size())
    return Num(file.size() - offset - size) + " bytes follow the certificate table, which should end the file";
  if (size < 8) return "the certificate table is shorter than its 8-byte header";
  out.offset = size_t(offset);
  out.size = size_t(size);
  const uint8_t* rec = file.data() + offset;
  out.recordLength = GetLe32(rec);
  if (out.recordLength < 8 || out.recordLength > size)
    return "the certificate record's length " + Num(out.recordLength) + " does not fit its table of " + Num(size);
  if (GetLe16(rec + 4) != 0x0200 || GetLe16(rec + 6) != 2)
    return "the certificate record is not revision 0x0200, type 2 (PKCS#7 signed data)";
  der::Tlv t;
  why = der::ReadTlv(rec + 8, out.recordLength - 8, 0, t);
  if (!why.empty()) return "the signature in the certificate record: " + why;
  out.blob.assign(rec + 8, rec + 8 + t.end());
  // What follows the signature: its alignment zeros, then nothing.
  const size_t after = 8 + out.blob.size();
  const size_t aligned = RecordSize(out.blob.size());
  for (size_t i = after; i < out.size; ++i)
    if (i >= aligned || rec[i] != 0) ++out.strayBytes;
  return "";
}

std::string ReadSignatures(const std::vector<uint8_t>& file, std::vector<SignatureInfo>& out) {
  out.clear();
  CertTable t;
  std::string why = ReadCertTable(file, t);
  if (!why.empty() || !t.present) return why;
  AuthenticodeSignature sig;
  why = sig.Read(t.blob);
  if (!why.empty()) return "the signature cannot be read: " + why;
  out = sig.Signatures();
  return "";
}

std::string DescribeSignature(const SignatureInfo& s) {
  std::string text = "signature " + std::to_string(s.index) + (s.nested ? " (nested)" : "") + ": " + s.signer + ", " +
                     s.digest + ", ";
  if (s.timestamp.empty()) return text + "no timestamp";
  text += s.timestamp + " timestamp";
  if (!s.timestampTime.empty()) text += " " + s.timestampTime;
  return text;
}

}  // namespace dariza::pack
