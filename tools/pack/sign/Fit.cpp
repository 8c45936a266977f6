// The certificate table is made to land in the installer's window.
//
// The table starts where the signing tool put it: after the trailer and the
// zero padding to a multiple of 8, both of which the Authenticode hash
// covers. So only the table's length can change, in steps of 8 (the record
// is aligned), and a window of 21 bytes always holds two or three lengths.
// The signature grows by a filler, an unauthenticated attribute of the
// primary signer whose OCTET STRING has the length that lands the record on
// the shortest of them. A table too large for the window loses the
// certificates verification does not need, one at a time, until it fits.
#include "sign/Fit.h"

#include <algorithm>

#include "core/Bytes.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "package/Inspect.h"
#include "pe/PeImage.h"
#include "sign/CertTable.h"

namespace dariza::pack {

namespace {

std::string Num(int64_t v) { return std::to_string(v); }

// The trailer right before the table's padding, or -1.
int64_t TrailerBefore(const std::vector<uint8_t>& f, size_t tableOffset) {
  for (size_t pad = 0; pad < 8; ++pad) {
    if (tableOffset < pad + kTrailerSize) break;
    const size_t at = tableOffset - pad - kTrailerSize;
    bool zeros = true;
    for (size_t i = at + kTrailerSize; i < tableOffset; ++i) zeros = zeros && f[i] == 0;
    if (!zeros) break;
    PackageTrailer t = DecodeTrailer(f.data() + at);
    if (t.HasSignature() && CheckTrailerBounds(t, int64_t(at)).empty()) return int64_t(at);
  }
  return -1;
}

// A trailer followed by the reserved zero tail and then the table: a
// package built with --unsigned-tail and signed afterwards.
bool SignedAfterUnsignedTail(const std::vector<uint8_t>& f, size_t tableOffset) {
  for (size_t pad = 0; pad < 8; ++pad) {
    const size_t tail = size_t(kCertTableMin) + pad;
    if (tableOffset < tail + kTrailerSize) break;
    const size_t at = tableOffset - tail - kTrailerSize;
    if (!DecodeTrailer(f.data() + at).HasSignature()) continue;
    bool zeros = true;
    for (size_t i = at + kTrailerSize; i < tableOffset && zeros; ++i) zeros = f[i] == 0;
    if (zeros) return true;
  }
  return false;
}

std::string List(const std::vector<DroppableCertificate>& d) {
  std::string s;
  for (const DroppableCertificate& c : d)
    s += std::string(s.empty() ? "" : "; ") + "\"" + c.subject + "\" from " + c.where + " (" + Num(int64_t(c.size)) +
         " bytes)";
  return s;
}

}  // namespace

FitResult FitSignedFile(const std::vector<uint8_t>& file, const std::string& name, std::vector<uint8_t>& out) {
  auto fail = [&](const std::string& why) { throw PackError(name + ": " + why); };
  CertTable table;
  std::string why = ReadCertTable(file, table);
  if (!why.empty()) fail(why);
  if (!table.present) {
    Package p;
    p.file = file;
    if (LocateTrailer(p, true).empty() && p.bareTrailer)
      fail("not signed yet: sign it with any Authenticode tool (or dariza-pack sign), then fit");
    fail("not signed (the PE security directory is empty)");
  }
  const int64_t trailer = TrailerBefore(file, table.offset);
  if (trailer < 0) {
    if (SignedAfterUnsignedTail(file, table.offset))
      fail("built with --unsigned-tail and then signed: the 6,520 zero bytes after the trailer are signed content, "
           "so the table cannot be moved; build without --unsigned-tail, sign, then fit");
    fail("no package trailer right before the certificate table (at " + Num(int64_t(table.offset)) +
         "): not a package, or bytes were added between the package and the signature");
  }
  const int64_t trailerEnd = trailer + int64_t(kTrailerSize);
  const int64_t pad = int64_t(table.offset) - trailerEnd;

  AuthenticodeSignature sig;
  why = sig.Read(table.blob);
  if (!why.empty()) fail("the signature cannot be read: " + why);
  const std::vector<uint8_t> signedBefore = sig.SignedParts();

  FitResult r;
  r.tailBefore = int64_t(file.size()) - trailerEnd;
  r.signatures = sig.Signatures();
  r.strayBytes = table.strayBytes;
  r.oldFillers = sig.RemoveFillers();

  // The table lengths that land in the window.
  const int64_t lmin = (kCertTableMin - pad + 7) / 8 * 8;
  const int64_t lmax = (kCertTableMax - pad) / 8 * 8;
  auto length = [](size_t blob) { return int64_t(RecordSize(blob)); };
  auto fits = [&](size_t blob) { return length(blob) >= lmin && length(blob) <= lmax; };
  // The smallest blob whose record reaches lmin.
  const size_t want = size_t(lmin - 15);

  for (;;) {
    const size_t bare = sig.Size();
    if (fits(bare)) break;
    if (length(bare) < lmin) {
      // Each byte of filler content adds at least one byte, so the bytes
      // missing with an empty filler, as content, reach `want`; a smaller
      // filler may too where a length field grew a byte on the way.
      sig.SetFiller(0);
      size_t n = sig.Size() < want ? want - sig.Size() : 0;
      sig.SetFiller(n);
      while (n > 0) {
        sig.SetFiller(n - 1);
        if (sig.Size() < want) break;
        --n;
      }
      sig.SetFiller(n);
      if (fits(sig.Size())) {
        r.filler = true;
        r.fillerBytes = n;
        break;
      }
      sig.ClearFiller();
    }
    // Too large, or so close below the window that the smallest filler
    // carries it past: a certificate verification does not need goes.
    std::vector<DroppableCertificate> next = sig.Droppable();
    if (next.empty()) {
      const int64_t tableLen = length(bare);
      std::string msg = "the signature does not fit the installer's window: its certificate table takes " +
                        Num(tableLen) + " bytes (" + Num(pad + tableLen) + " after the trailer" +
                        (pad ? ", with " + Num(pad) + " bytes of padding before it" : "") +
                        "); the installer finds its trailer only when 6,520..6,540 "
                        "bytes follow it, so the table may take " +
                        Num(lmin) + ".." + Num(lmax) + " bytes (a signature of at most " + Num(lmax - 8) +
                        " bytes; it has " + Num(int64_t(bare)) + ")";
      if (tableLen > lmax) {
        msg += ": " + Num(tableLen - lmax) + " bytes too many";
      } else {
        sig.SetFiller(0);
        msg += ": it is " + Num(lmin - tableLen) + " bytes short, and the smallest filler (" +
               Num(int64_t(sig.Size() - bare)) + " bytes) makes it " + Num(length(sig.Size())) +
               "; a signature that differs by a certificate would fit";
        sig.ClearFiller();
      }
      msg += r.dropped.empty() ? ", and no certificate can be dropped without breaking verification"
                               : ", even without the " +
                                     (r.dropped.size() == 1 ? std::string("certificate")
                                                            : Num(int64_t(r.dropped.size())) + " certificates") +
                                     " verification does not need (" + List(r.dropped) + ")";
      msg += ". Its parts:";
      bool first = true;
      for (const SignaturePart& part : sig.Parts()) {
        msg += std::string(first ? " " : ", ") + part.what + " " + Num(int64_t(part.size)) + " bytes";
        first = false;
      }
      msg += ". Sign with fewer or smaller certificates (an EC P-256 chain), without a nested signature, or with a "
             "timestamp authority whose tokens are smaller. Nothing was written";
      fail(msg);
    }
    r.dropped.push_back(next[0]);
    sig.DropFirst();
  }

  // The record: header, signature, alignment zeros. The length field keeps
  // the signer's way of counting (with or without the alignment).
  const std::vector<uint8_t> blob = sig.Encode();
  const size_t recordSize = RecordSize(blob.size());
  const bool exactLength = table.recordLength == 8 + table.blob.size() && table.recordLength % 8 != 0;
  out.assign(file.begin(), file.begin() + long(table.offset));
  out.resize(table.offset + recordSize, 0);
  uint8_t* rec = out.data() + table.offset;
  PutLe32(rec, uint32_t(exactLength ? 8 + blob.size() : recordSize));
  PutLe16(rec + 4, 0x0200);
  PutLe16(rec + 6, 2);
  std::copy(blob.begin(), blob.end(), rec + 8);
  PutLe32(out.data() + table.securityEntryPos + 4, uint32_t(recordSize));
  if (GetLe32(file.data() + table.checksumPos) != 0)
    PutLe32(out.data() + table.checksumPos, PeChecksum(out.data(), out.size(), table.checksumPos));

  // Proof of what changed: outside the checksum and the security entry the
  // file's bytes up to the table are the same, and so is every part of the
  // signature that a signature covers.
  for (size_t i = 0; i < table.offset; ++i) {
    const bool free = (i >= table.checksumPos && i < table.checksumPos + 4) ||
                      (i >= table.securityEntryPos && i < table.securityEntryPos + 8);
    if (!free && out[i] != file[i]) fail("internal error: fitting changed byte " + Num(int64_t(i)) + " of the file");
  }
  AuthenticodeSignature check;
  if (!check.Read(blob).empty() || check.SignedParts() != signedBefore)
    fail("internal error: fitting changed a signed part of the signature");
  r.tail = int64_t(out.size()) - trailerEnd;
  return r;
}

FitResult FitPackage(const FitOptions& o, std::ostream& log) {
  if (o.input.empty() || o.output.empty()) throw PackError("fit needs --input and --output");
  RequireRegularFile(o.input);
  CheckOutputPath(o.output, {o.input});
  const std::vector<uint8_t> file = ReadFileBytes(o.input);
  std::vector<uint8_t> out;
  FitResult r = FitSignedFile(file, o.input, out);
  Package p;
  p.file = out;
  const std::string why = VerifyPackage(p);
  if (!why.empty()) throw PackError(o.input + ": the fitted file fails its checks: " + why + "; nothing was written");
  WriteFileAtomic(o.output, out);
  PrintFit(r, log);
  return r;
}

void PrintFit(const FitResult& r, std::ostream& log) {
  for (const SignatureInfo& s : r.signatures) log << DescribeSignature(s) << "\n";
  if (r.oldFillers) log << "the filler of an earlier fit taken out\n";
  if (r.strayBytes)
    log << "dropped " << r.strayBytes << " bytes after the signature in its record (no signature covers them)\n";
  for (const DroppableCertificate& c : r.dropped)
    log << "dropped \"" << c.subject << "\" from " << c.where << " (" << c.size << " bytes): " << c.reason << "\n";
  log << "fitted: " << r.tailBefore << " -> " << r.tail << " bytes after the trailer";
  if (r.filler) log << " (a filler of " << r.fillerBytes << " bytes)";
  log << "\n";
}

}  // namespace dariza::pack
