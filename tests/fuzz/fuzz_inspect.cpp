// Fuzzes the inspector's reading of a whole installer file, as list, verify
// and extract do it: trailer search (with and without the bare trailer of
// an unsigned build), block layout, the library block (PE headers, export
// table, resource bundle and text), bounded payload decoding, directory,
// target names, the tail and the listing; and the signature's reading and
// fitting (fit, and what verify reports).
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzCheck.h"
#include "core/ResBundle.h"
#include "host/PackError.h"
#include "package/Extract.h"
#include "package/FileList.h"
#include "package/Inspect.h"
#include "package/LibraryCheck.h"
#include "sign/CertTable.h"
#include "sign/Fit.h"

using namespace dariza;
using namespace dariza::pack;

namespace {

// Unpacked sizes above this are not decoded, so one input cannot ask for
// hundreds of megabytes; the paths up to the decoder are still taken.
constexpr int32_t kUnpackedCap = 4 << 20;

bool Inside(int64_t offset, int64_t size, int64_t limit) { return offset >= 0 && size >= 0 && offset + size <= limit; }

// A mapped name stays below the output folder: relative, no ".." component.
bool StaysBelow(const std::string& rel) {
  if (rel.empty() || rel[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t slash = rel.find('/', start);
    if (rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool allowBare : {false, true}) {
    Package p;
    p.file.assign(data, data + size);
    std::ostringstream sink;
    if (!LocateTrailer(p, allowBare).empty()) {
      if (p.trailerOffset >= 0) PrintListing(p, sink);  // what list prints for a faulty trailer
      continue;
    }
    const PackageTrailer& t = p.trailer;
    FUZZ_CHECK(p.trailerOffset >= 0 && p.trailerOffset + int64_t(kTrailerSize) <= int64_t(size));
    FUZZ_CHECK(Inside(t.PayloadOffset, t.PayloadSize, p.trailerOffset));
    FUZZ_CHECK(t.LibrarySize <= 0 || Inside(t.LibraryOffset, t.LibrarySize, p.trailerOffset));
    FUZZ_CHECK(t.TextLength <= 0 || Inside(t.TextOffset, t.TextLength, p.trailerOffset));
    (void)CheckLayout(p);
    const bool blocks = CheckBlocks(p).empty();
    if (blocks) FUZZ_CHECK(t.LibrarySize > 0);
    if (blocks && CheckLibrary(p).empty()) {
      // What verify accepted, the bundle reader and the text rules accept too.
      ResBundle b;
      FUZZ_CHECK(DecodeResBundle(p.file.data() + t.LibraryOffset, size_t(t.LibrarySize), b));
      FUZZ_CHECK(CheckResourceText(b.text).why.empty());
    }
    if (t.UnpackedSize > kUnpackedCap) continue;
    if (DecodePayload(p).empty()) {
      FUZZ_CHECK(p.archive.size() == size_t(t.UnpackedSize));
      if (CheckDirectory(p).empty()) {
        const int64_t dataArea = int64_t(p.archive.size()) - int64_t(kDirectorySize);
        for (const ArchiveEntry& e : p.entries) {
          FUZZ_CHECK(Inside(e.offset, e.size, dataArea));
          std::string why;
          const std::string rel = MapTargetName(e.name, why);
          if (why.empty()) FUZZ_CHECK(StaysBelow(rel));
          for (bool outside : {false, true}) (void)CheckTargetPlacement(e.name, outside);
        }
        (void)CheckTargets(p);
      }
    }
    (void)CheckTail(p);
    PrintListing(p, sink);
    FUZZ_CHECK(sink.str().find('\x1B') == std::string::npos);  // no name drives the terminal
  }
  std::vector<SignatureInfo> signatures;
  (void)ReadSignatures(std::vector<uint8_t>(data, data + size), signatures);
  try {
    std::vector<uint8_t> fitted;
    const FitResult r = FitSignedFile(std::vector<uint8_t>(data, data + size), "fuzz", fitted);
    FUZZ_CHECK(r.tail >= kCertTableMin && r.tail <= kCertTableMax);
  } catch (const PackError&) {
  }
  // The same bytes as a library block and as a resource text.
  (void)CheckResourceLibrary(data, size);
  (void)CheckResourceText(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
