// Streams the payload archive through the encoder straight into the output,
// so only one file's piece is in memory at a time.
#include "package/PackageBuilder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/Archive.h"
#include "core/Crc32.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "package/DigestRecord.h"
#include "package/FileList.h"
#include "package/LzmaEncoder.h"
#include "pe/PeFile.h"

namespace dariza::pack {

namespace {

constexpr int64_t kLimit = int64_t(1) << 31;
constexpr uint64_t kProgressThreshold = 4u << 20;

// A percentage on the terminal for large payloads; silent when stderr is
// not a terminal, so scripts and logs see nothing.
class Progress {
 public:
  explicit Progress(uint64_t total) : total_(total), on_(total >= kProgressThreshold && isatty(2)) {}
  ~Progress() {
    if (on_ && shown_ >= 0) std::fputs("\n", stderr);
  }
  void Update(uint64_t done) {
    if (!on_) return;
    int pct = int(done * 100 / total_);
    if (pct == shown_) return;
    shown_ = pct;
    std::fprintf(stderr, "\rcompressing %3d%% of %.1f MB", pct, double(total_) / 1e6);
    std::fflush(stderr);
  }

 private:
  uint64_t total_;
  bool on_;
  int shown_ = -1;
};

// Reads exactly `want` bytes; false when the file ends first.
bool ReadFull(int fd, uint8_t* p, size_t want, const std::string& path) {
  while (want > 0) {
    ssize_t n = read(fd, p, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw PackError("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) return false;
    p += n;
    want -= size_t(n);
  }
  return true;
}

// Every file the build reads, for the output's same-file check.
std::vector<std::string> BuildInputs(const BuildOptions& o, const std::vector<FileListEntry>& files) {
  std::vector<std::string> in = {o.stub, o.fileList, o.resourceText, o.resourceLibrary, o.licence};
  if (!o.resourceText.empty())
    in.push_back(o.referenceLibrary.empty() ? DefaultReferenceLibrary() : o.referenceLibrary);
  for (const ImageSpec& img : o.images) in.push_back(img.path);
  if (!o.face.icon.empty()) in.push_back(o.face.icon);
  for (const FileListEntry& f : files) in.push_back(f.sourcePath);
  in.insert(in.end(), o.otherInputs.begin(), o.otherInputs.end());
  return in;
}

void CheckStub(const std::vector<uint8_t>& stub, const std::string& path) {
  PeInfo pe;
  std::string why = ParsePe(stub.data(), stub.size(), pe);
  if (!why.empty()) throw PackError("stub " + path + ": " + why);
  if (pe.securitySize != 0)
    throw PackError("stub " + path + " is already signed; build from the unsigned stub and sign the finished package");
  PackageTrailer t;
  size_t tail = stub.size() < 6576 ? stub.size() : 6576;
  bool atEnd = stub.size() >= kTrailerSize && DecodeTrailer(stub.data() + stub.size() - kTrailerSize).HasSignature();
  if (atEnd || FindTrailer(stub.data() + stub.size() - tail, tail, int64_t(stub.size()), t) >= 0)
    throw PackError("stub " + path + " already carries a package");
}

}  // namespace

BuildSummary BuildPackage(const BuildOptions& o) {
  if (o.stub.empty()) throw PackError("no stub given (--stub)");
  if (o.fileList.empty()) throw PackError("no file list given (--files)");
  if (o.output.empty()) throw PackError("no output given (--output)");
  if (o.resourceText.empty() == o.resourceLibrary.empty())
    throw PackError("give exactly one of --resource-text and --resource-library");
  if (!o.resourceLibrary.empty() && !o.images.empty())
    throw PackError("--image goes with --resource-text; a ready library brings its own images");

  std::vector<FileListEntry> files = ReadFileList(o.fileList, o.allowOutsideTargets);
  const std::vector<std::string> inputs = BuildInputs(o, files);
  CheckOutputPath(o.output, inputs);
  if (!o.finalOutput.empty()) CheckOutputPath(o.finalOutput, inputs);
  std::vector<uint8_t> stub = ReadFileBytes(o.stub);
  CheckStub(stub, o.stub);
  const std::vector<uint8_t> faced = ApplyFace(stub, o.face, o.stub);
  // Laid out with an empty digest record, which is filled in once every
  // block is written: the record's size does not depend on what it holds.
  stub = WithDigestRecord(faced, PackageDigest{}, o.stub);
  PackageDigest digest;

  std::vector<uint8_t> library;
  if (!o.resourceText.empty()) {
    library = MakeResourceLibrary(o.referenceLibrary.empty() ? DefaultReferenceLibrary() : o.referenceLibrary,
                                  o.resourceText, o.images);
  } else {
    library = ReadFileBytes(o.resourceLibrary);
    CheckLibraryFile(library, o.resourceLibrary);
  }
  std::vector<uint8_t> licence;
  if (!o.licence.empty()) licence = ReadFileBytes(o.licence);

  // The directory: data back to back in slot order from offset 0.
  std::vector<ArchiveEntry> entries;
  int64_t offset = 0;
  for (const FileListEntry& f : files) {
    ArchiveEntry e;
    e.offset = int32_t(offset);
    e.size = int32_t(f.size);
    e.name = f.target;
    e.flags = f.flags;
    entries.push_back(e);
    offset += f.size;
  }
  const uint64_t unpacked = uint64_t(offset) + kDirectorySize;  // below 2^31, ReadFileList checked
  uint8_t dir[kDirectorySize];
  EncodeDirectory(entries, dir);

  AtomicOutput out(o.output);
  PackageTrailer t;
  out.Write(stub);
  t.PayloadOffset = int32_t(out.Position());
  const std::vector<uint8_t> header = PayloadHeader(unpacked);
  out.Write(header);
  digest.payload = Crc32(0, header.data(), header.size());
  Progress progress(unpacked);
  LzmaEncoder enc(unpacked, [&](const uint8_t* p, size_t n) {
    if (out.Position() + int64_t(n) >= kLimit) throw PackError("the package passes 2^31 bytes in the payload block");
    out.Write(p, n);
    digest.payload = Crc32(digest.payload, p, n);
  });
  std::vector<uint8_t> buf(1 << 20);
  for (const FileListEntry& f : files) {
    Fd in(OpenRegularFile(f.sourcePath));
    int64_t left = f.size;
    while (left > 0) {
      size_t want = size_t(left < int64_t(buf.size()) ? left : int64_t(buf.size()));
      if (!ReadFull(in.get(), buf.data(), want, f.sourcePath))
        throw PackError(f.sourcePath + ": the file changed while it was read");
      enc.Feed(buf.data(), want);
      left -= int64_t(want);
      progress.Update(enc.fed());
    }
    uint8_t extra;
    if (ReadFull(in.get(), &extra, 1, f.sourcePath))
      throw PackError(f.sourcePath + ": the file changed while it was read");
  }
  enc.Feed(dir, sizeof dir);
  enc.Finish();
  progress.Update(enc.fed());
  const int64_t payloadSize = out.Position() - t.PayloadOffset;
  t.PayloadSize = int32_t(payloadSize);
  t.UnpackedSize = int32_t(unpacked);

  const int64_t rest = int64_t(library.size()) + int64_t(licence.size()) + int64_t(kTrailerSize) + kCertTableMax;
  if (out.Position() + rest >= kLimit) throw PackError("the package would pass 2^31 bytes");
  t.LibraryOffset = int32_t(out.Position());
  t.LibrarySize = int32_t(library.size());
  out.Write(library);
  if (!licence.empty()) {
    t.TextOffset = int32_t(out.Position());
    t.TextLength = int32_t(licence.size());
    out.Write(licence);
  }
  for (size_t i = 0; i < sizeof t.Signature; ++i) t.Signature[i] = kSignature[i];
  uint8_t trailer[kTrailerSize];
  EncodeTrailer(t, trailer);
  out.Write(trailer, sizeof trailer);
  if (o.unsignedTail) out.Write(std::vector<uint8_t>(kUnsignedTailSize, 0));

  digest.trailer = Crc32(0, trailer, sizeof trailer);
  digest.library = Crc32(0, library.data(), library.size());
  digest.licence = Crc32(0, licence.data(), licence.size());
  const std::vector<uint8_t> recorded = WithDigestRecord(faced, digest, o.stub);
  if (recorded.size() != stub.size()) throw PackError("stub " + o.stub + ": the digest record changed its size");
  out.Overwrite(0, recorded);

  BuildSummary s;
  s.trailer = t;
  s.fileSize = out.Position();
  s.entries = entries.size();
  out.Commit();
  return s;
}

}  // namespace dariza::pack
