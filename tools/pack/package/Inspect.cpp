// Checks of a finished installer, from the end of the file inward.
#include "core/Bytes.h"
#include "package/Inspect.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include "core/Crc32.h"
#include "core/LzmaCodec.h"
#include "core/ResBundle.h"
#include "package/FileList.h"
#include "package/LibraryCheck.h"
#include "package/PayloadDecoder.h"
#include "pe/PeImage.h"
#include "pe/StubFace.h"
#include "text/AnsiCodec.h"

namespace dariza::pack {

namespace {

uint32_t Get32(const uint8_t* p) { return GetLe32(p); }

std::string Num(int64_t v) { return std::to_string(v); }

std::string Hex2(unsigned v) {
  static const char hex[] = "0123456789ABCDEF";
  return std::string("0x") + hex[(v >> 4) & 15] + hex[v & 15];
}

std::string Hex8(uint32_t v) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += hex[(v >> shift) & 15];
  return s;
}

constexpr size_t kScanBack = 1 << 16;

}  // namespace

std::string LocateTrailer(Package& p, bool allowBare) {
  const int64_t size = int64_t(p.file.size());
  const size_t tailLen = size_t(std::min<int64_t>(size, kTrailerSearchEnd));
  PackageTrailer t;
  int64_t fromEnd = FindTrailer(p.file.data() + p.file.size() - tailLen, tailLen, size, t);
  if (fromEnd >= 0) {
    p.trailer = t;
    p.trailerOffset = TrailerFileOffset(size, fromEnd);
    p.bareTrailer = false;
    std::string why = CheckTrailerBounds(t, p.trailerOffset);
    return why.empty() ? "" : "trailer at offset " + Num(p.trailerOffset) + ": " + why;
  }
  // Not where the reader looks: find a sound trailer nearby to say why.
  const size_t from = p.file.size() > kScanBack ? p.file.size() - kScanBack : 0;
  for (size_t q = p.file.size() >= kTrailerSize ? p.file.size() - kTrailerSize + 1 : 0; q-- > from;) {
    if (std::memcmp(p.file.data() + q + kTrailerSignatureOffset, kSignature, sizeof kSignature) != 0) continue;
    PackageTrailer c = DecodeTrailer(p.file.data() + q);
    if (!CheckTrailerBounds(c, int64_t(q)).empty()) continue;
    const int64_t tail = size - int64_t(q) - int64_t(kTrailerSize);
    if (tail == 0 && allowBare) {
      p.trailer = c;
      p.trailerOffset = int64_t(q);
      p.bareTrailer = true;
      return "";
    }
    std::string why =
        "no trailer where the installer looks (6,556..6,576 bytes before the end): the trailer at offset " +
        Num(int64_t(q)) + " is followed by " + Num(tail) + " bytes, the installer needs 6,520..6,540";
    const int64_t trailerEnd = int64_t(q) + int64_t(kTrailerSize);
    PeLayout pe;
    const DataDirectory table = ReadPeLayout(p.file.data(), p.file.size(), pe).empty()
                                    ? pe.Directory(kDirSecurity)  // for this directory, a file offset
                                    : DataDirectory{};
    const int64_t tableAt = table.rva;
    const bool signedHere = table.size != 0 && tableAt + table.size == size;
    if (tail == 0)
      why += " (an unsigned package: build with --unsigned-tail or sign it)";
    else if (signedHere && tableAt >= trailerEnd && tableAt - trailerEnd < 8)
      why += " (signed by another tool, not yet fitted: run dariza-pack fit)";
    else if (signedHere && tableAt >= trailerEnd + kCertTableMin && tableAt - trailerEnd < kCertTableMin + 8)
      why += " (built with --unsigned-tail and then signed: sign a package built without it, then fit)";
    else if (tail < kCertTableMin)
      why += " (the file is truncated)";
    else
      why += " (bytes appended after the package, or a certificate table of the wrong size)";
    return why;
  }
  return "no package trailer (\"kaostras\") in the file: not a package, or truncated before its trailer";
}

static SecurityDirectory SecurityOf(const std::vector<uint8_t>& file) {
  SecurityDirectory security;
  const int64_t at = PeHeaderOffset(file.data(), file.size());
  if (at >= 0 && uint64_t(at) < file.size())
    ReadSecurityDirectory(file.data() + at, file.size() - size_t(at), security);
  return security;
}

std::string CheckSignedPart(const Package& p) {
  const std::string why = CheckTrailerInSignedPart(p.trailerOffset, SecurityOf(p.file));
  return why.empty() ? "" : "the installer refuses it as damaged: " + why;
}

std::string DecodePayload(Package& p) {
  const PackageTrailer& t = p.trailer;
  const uint8_t* block = p.file.data() + t.PayloadOffset;
  if (block[0] != kLzmaPropsByte)
    return "payload header: properties byte " + Hex2(block[0]) + ", the installer decodes as 0x5A (lc 0, lp 0, pb 2)";
  uint64_t headerSize = 0;
  for (int i = 0; i < 8; ++i) headerSize |= uint64_t(block[5 + i]) << (8 * i);
  if (headerSize != uint64_t(t.UnpackedSize))
    return "payload header records " + Num(int64_t(headerSize)) + " unpacked bytes, the trailer " + Num(t.UnpackedSize);
  std::string why = DecodePayloadBlock(block + kLzmaHeaderSize, size_t(t.PayloadSize) - kLzmaHeaderSize,
                                       uint64_t(t.UnpackedSize), p.archive);
  if (!why.empty()) return "payload block does not decode to its " + Num(t.UnpackedSize) + " bytes: " + why;
  return "";
}

std::string CheckDirectory(Package& p) {
  const AnsiCodec& codec = AnsiCodec::Get(p.codePage);
  const int64_t dataArea = int64_t(p.archive.size()) - int64_t(kDirectorySize);
  const uint8_t* dir = p.archive.data() + dataArea;
  p.entries = DecodeDirectory(dir);
  int64_t prevEnd = 0;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const ArchiveEntry& e = p.entries[i];
    const std::string slot = "directory slot " + Num(int64_t(i)) + " ('" + ShowAnsi(e.name, codec) + "'): ";
    std::string why = CheckEntryBounds(e, dataArea);
    if (!why.empty()) return slot + ShowAnsi(why, codec);
    if (e.flags & ~(kFlagAutorun | kFlagCore | kFlagSettings)) return slot + "unknown flag bits " + Hex2(e.flags);
    why = CheckTargetName(e.name, e.flags, codec);
    if (!why.empty()) return slot + why;
    const uint8_t* raw = dir + i * kSlotSize;
    for (size_t b = 8 + e.name.size() + 1; b < kSlotSize - 1; ++b)
      if (raw[b] != 0) return slot + "bytes after the name's terminating zero are not zero";
    if (e.offset < prevEnd)
      return slot + "data at " + Num(e.offset) + " overlaps the previous entry, which ends at " + Num(prevEnd);
    prevEnd = int64_t(e.offset) + e.size;
  }
  for (size_t i = p.entries.size(); i < size_t(kArchiveSlots); ++i) {
    const uint8_t* raw = dir + i * kSlotSize;
    for (size_t b = 0; b < kSlotSize; ++b)
      if (raw[b] != 0) return "directory slot " + Num(int64_t(i)) + " after the directory's end is not empty";
  }
  return "";
}

std::string CheckDigest(Package& p) {
  PackageDigest recorded;
  p.digest = ReadDigestRecord(p.file, recorded);
  if (p.digest == DigestState::kDamaged)
    return "the digest record in the program image's resources is damaged (resource " +
           std::string(kDigestResourceName) + ")";
  if (p.digest != DigestState::kValid) return "";
  const PackageTrailer& t = p.trailer;
  auto damaged = [](const std::string& block, int64_t size, int64_t at, uint32_t got, uint32_t want) {
    return "the " + block + " (" + Num(size) + " bytes at offset " + Num(at) + ") is damaged: its CRC-32 is " +
           Hex8(got) + ", the builder recorded " + Hex8(want);
  };
  // The trailer first: its fields locate the other blocks.
  const uint32_t trailer = Crc32(0, p.file.data() + p.trailerOffset, kTrailerSize);
  if (trailer != recorded.trailer) return damaged("trailer", kTrailerSize, p.trailerOffset, trailer, recorded.trailer);
  if (!CheckTrailerBounds(t, p.trailerOffset).empty()) return "";
  const PackageDigest found = DigestOfBlocks(p.file, t, p.trailerOffset);
  const char* block = FirstDamagedBlock(recorded, found);
  if (!block) return "";
  const std::string name = block;
  if (name == "payload block") return damaged(name, t.PayloadSize, t.PayloadOffset, found.payload, recorded.payload);
  if (name == "resource library block")
    return damaged(name, t.LibrarySize, t.LibraryOffset, found.library, recorded.library);
  return damaged(name, t.TextLength, t.TextOffset, found.licence, recorded.licence);
}

std::string CheckLayout(const Package& p) {
  const PackageTrailer& t = p.trailer;
  struct Block {
    const char* name;
    int64_t begin, end;
  };
  std::vector<Block> blocks = {{"payload block", t.PayloadOffset, int64_t(t.PayloadOffset) + t.PayloadSize}};
  if (t.LibrarySize > 0)
    blocks.push_back({"resource library", t.LibraryOffset, int64_t(t.LibraryOffset) + t.LibrarySize});
  if (t.TextLength > 0) blocks.push_back({"licence text", t.TextOffset, int64_t(t.TextOffset) + t.TextLength});
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = i + 1; j < blocks.size(); ++j)
      if (blocks[i].begin < blocks[j].end && blocks[j].begin < blocks[i].end)
        return std::string(blocks[i].name) + " and " + blocks[j].name + " overlap";
  return "";
}

std::string CheckBlocks(const Package& p) {
  const PackageTrailer& t = p.trailer;
  PeLayout pe;
  std::string why = ReadPeLayout(p.file.data(), p.file.size(), pe);
  if (!why.empty()) return "program image: " + why;
  if (int64_t(pe.rawEnd) > t.PayloadOffset)
    return "payload block at " + Num(t.PayloadOffset) + " starts inside the program image, which ends at " +
           Num(int64_t(pe.rawEnd));
  why = CheckLayout(p);
  if (!why.empty()) return why;
  if (t.LibrarySize <= 0)
    return "the trailer records no resource library (LibrarySize " + Num(t.LibrarySize) +
           "); the installer ends with exit code 1";
  return "";
}

std::string CheckLibrary(const Package& p) {
  const PackageTrailer& t = p.trailer;
  const AnsiCodec& codec = AnsiCodec::Get(p.codePage);
  std::string why = CheckResourceLibrary(p.file.data() + t.LibraryOffset, size_t(t.LibrarySize), codec.Page());
  return why.empty() ? "" : "resource library block: " + ShowAnsi(why, codec);
}

std::string CheckTargets(const Package& p) {
  const AnsiCodec& codec = AnsiCodec::Get(p.codePage);
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const std::string why = CheckTargetPlacement(p.entries[i].name, true, codec);
    if (!why.empty())
      return "directory slot " + Num(int64_t(i)) + " ('" + ShowAnsi(p.entries[i].name, codec) +
             "'): " + ShowAnsi(why, codec);
  }
  return "";
}

std::string CheckTail(const Package& p) {
  const int64_t size = int64_t(p.file.size());
  const int64_t trailerEnd = p.trailerOffset + int64_t(kTrailerSize);
  const int64_t tail = size - trailerEnd;
  if (tail < kCertTableMin || tail > kCertTableMax)
    return "the tail after the trailer has " + Num(tail) + " bytes, the installer needs 6,520..6,540";
  PeLayout pe;
  std::string why = ReadPeLayout(p.file.data(), p.file.size(), pe);
  if (!why.empty()) return "program image: " + why;
  const DataDirectory security = pe.Directory(kDirSecurity);
  if (security.size == 0 && security.rva == 0) {
    for (int64_t i = trailerEnd; i < size; ++i)
      if (p.file[size_t(i)] != 0)
        return "the PE security directory is empty but the tail after the trailer is not the reserved zero tail";
    return "";
  }
  const int64_t off = security.rva;  // for this directory, a file offset
  const int64_t len = security.size;
  if (off < trailerEnd || off - trailerEnd >= 8)
    return "the PE security directory points at " + Num(off) + ", not at the certificate table after the trailer (" +
           Num(trailerEnd) + " plus padding to 8)";
  for (int64_t i = trailerEnd; i < off; ++i)
    if (p.file[size_t(i)] != 0) return "the padding before the certificate table is not zero";
  if (off + len != size)
    return "the certificate table (" + Num(off) + " + " + Num(len) + ") does not end at the end of the file (" +
           Num(size) + ")";
  if (len < 8) return "the certificate table is shorter than its 8-byte header";
  const uint8_t* wc = p.file.data() + off;
  const uint32_t dwLength = Get32(wc);
  const unsigned revision = unsigned(wc[4] | wc[5] << 8);
  const unsigned type = unsigned(wc[6] | wc[7] << 8);
  if (dwLength < 8 || dwLength > uint64_t(len))
    return "the certificate record's length " + Num(dwLength) + " does not fit its table";
  if (revision != 0x0200 || type != 2)
    return "the certificate record is not revision 0x0200, type 2 (PKCS#7 signed data)";
  return "";
}

// The code page the package records; read before anything that shows or
// checks a name or a text.
std::string ReadCodePage(Package& p) {
  p.codePage = RecordedCodePage(p.file);
  return "";
}

std::string VerifyPackage(Package& p) {
  // A trailer where the installer looks whose fields do not fit the file may
  // have been changed since it was built: the digest says so first.
  auto locate = [](Package& q) {
    std::string why = LocateTrailer(q, false);
    if (why.empty() || q.trailerOffset < 0) return why;
    const std::string damaged = CheckDigest(q);
    return damaged.empty() ? why : damaged;
  };
  for (auto step : {+[](Package& q) { return ReadCodePage(q); }, +locate,
                    +[](Package& q) { return CheckSignedPart(q); }, +[](Package& q) { return CheckDigest(q); },
                    +[](Package& q) { return CheckBlocks(q); },
                    +[](Package& q) { return CheckLibrary(q); }, +[](Package& q) { return CheckFace(q.file); },
                    +[](Package& q) { return DecodePayload(q); }, +[](Package& q) { return CheckDirectory(q); },
                    +[](Package& q) { return CheckTargets(q); },
                    +[](Package& q) { return CheckTail(q); }}) {
    std::string why = step(p);
    if (!why.empty()) return why;
  }
  return "";
}

std::string ReadPackageForListing(Package& p) {
  for (auto step : {+[](Package& q) { return ReadCodePage(q); }, +[](Package& q) { return LocateTrailer(q, true); },
                    +[](Package& q) { return CheckLayout(q); },
                    +[](Package& q) { return DecodePayload(q); }, +[](Package& q) { return CheckDirectory(q); }}) {
    std::string why = step(p);
    if (!why.empty()) return why;
  }
  return "";
}

void PrintListing(const Package& p, std::ostream& out) {
  const PackageTrailer& t = p.trailer;
  out << "trailer at offset " << p.trailerOffset << ", " << (int64_t(p.file.size()) - p.trailerOffset - int64_t(kTrailerSize))
      << " bytes after it" << (p.bareTrailer ? " (unsigned, not yet found by the installer)" : "") << "\n";
  out << "  PayloadOffset  " << t.PayloadOffset << "\n"
      << "  PayloadSize    " << t.PayloadSize << "\n"
      << "  UnpackedSize   " << t.UnpackedSize << "\n"
      << "  TextOffset     " << t.TextOffset << "\n"
      << "  TextLength     " << t.TextLength << "\n"
      << "  LibraryOffset  " << t.LibraryOffset << "\n"
      << "  LibrarySize    " << t.LibrarySize << "\n"
      << "  Signature      " << std::string(t.Signature, sizeof t.Signature) << "\n";
  const SecurityDirectory security = SecurityOf(p.file);
  if (security.present)
    out << "signed part: ends at offset " << security.offset << ", where the certificate table (" << security.size
        << " bytes) begins; the trailer ends at " << p.trailerOffset + int64_t(kTrailerSize) << "\n";
  else
    out << "signed part: none, no certificate table (an unsigned file)\n";
  PrintFace(p.file, out);
  const AnsiCodec& codec = AnsiCodec::Get(p.codePage);
  out << "names and texts: " << codec.Label() << (p.codePage == 1252 ? ", none recorded" : ", recorded") << "\n";
  PackageDigest recorded;
  switch (ReadDigestRecord(p.file, recorded)) {
    case DigestState::kNone: out << "digest: none (the blocks are not checked before they are used)\n"; break;
    case DigestState::kValid:
      out << "digest: CRC-32 trailer " << Hex8(recorded.trailer) << ", payload " << Hex8(recorded.payload)
          << ", library " << Hex8(recorded.library) << ", licence " << Hex8(recorded.licence) << "\n";
      break;
    case DigestState::kLaterVersion: out << "digest: a record of a later builder\n"; break;
    case DigestState::kDamaged: out << "digest: the record is damaged\n"; break;
  }
  if (t.LibrarySize > 0 && t.LibraryOffset >= 0 && int64_t(t.LibraryOffset) + t.LibrarySize <= p.trailerOffset) {
    ResBundle b;
    if (DecodeResBundle(p.file.data() + t.LibraryOffset, size_t(t.LibrarySize), b)) {
      out << "resource library: configured, text " << b.text.size() << " bytes, images";
      if (b.images.empty()) out << " none";
      for (const ResImageData& img : b.images) out << " " << ShowAnsi(img.name, codec);
      out << "\n";
    } else {
      out << "resource library: no bundle of the reference library\n";
    }
  }
  size_t width = 6;
  // The width in characters of the names as shown (UTF-8).
  auto shownWidth = [](const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
  };
  for (const ArchiveEntry& e : p.entries) width = std::max(width, shownWidth(ShowAnsi(e.name, codec)));
  out << std::left << std::setw(5) << "slot" << std::setw(int(width) + 2) << "target" << std::right << std::setw(11)
      << "size"
      << "  " << std::left << std::setw(20) << "flags" << std::right << std::setw(11) << "offset"
      << "\n";
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const ArchiveEntry& e = p.entries[i];
    std::string flags = FlagNames(e.flags);
    const std::string name = ShowAnsi(e.name, codec);
    out << std::left << std::setw(5) << i << name << std::string(width + 2 - shownWidth(name), ' ') << std::right
        << std::setw(11) << e.size << "  " << std::left << std::setw(20) << (flags.empty() ? "-" : flags) << std::right
        << std::setw(11) << e.offset << "\n";
  }
}

}  // namespace dariza::pack
