// Streams the payload archive through the encoder straight into the output,
// so only one file's piece is in memory at a time.
#include "package/PackageBuilder.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "core/Archive.h"
#include "core/Crc32.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "package/BuiltIn.h"
#include "package/DigestRecord.h"
#include "package/FileList.h"
#include "package/LibraryCheck.h"
#include "package/LzmaEncoder.h"
#include "pe/PeImage.h"

namespace dariza::pack {

namespace {

constexpr int64_t kLimit = int64_t(1) << 31;
// Every file the build reads, for the output's same-file check.
std::vector<std::string> BuildInputs(const BuildOptions& o, const std::vector<FileListEntry>& files) {
  std::vector<std::string> in = {StubInputPath(o.stub), o.fileList, o.resourceText, o.resourceLibrary, o.licence};
  if (!o.resourceText.empty()) in.push_back(ReferenceLibraryInputPath(o.referenceLibrary));
  for (const ImageSpec& img : o.images) in.push_back(img.path);
  if (!o.face.icon.empty()) in.push_back(o.face.icon);
  for (const FileListEntry& f : files) in.push_back(f.sourcePath);
  in.insert(in.end(), o.otherInputs.begin(), o.otherInputs.end());
  return in;
}

void CheckStub(const std::vector<uint8_t>& stub, const std::string& path) {
  PeLayout pe;
  std::string why = ReadPeLayout(stub.data(), stub.size(), pe);
  if (!why.empty()) throw PackError("stub " + path + ": " + why);
  if (pe.Directory(kDirSecurity).size != 0)
    throw PackError("stub " + path + " is already signed; build from the unsigned stub and sign the finished package");
  PackageTrailer t;
  size_t tail = std::min(stub.size(), size_t(kTrailerSearchEnd));
  bool atEnd = stub.size() >= kTrailerSize && DecodeTrailer(stub.data() + stub.size() - kTrailerSize).HasSignature();
  if (atEnd || FindTrailer(stub.data() + stub.size() - tail, tail, int64_t(stub.size()), t) >= 0)
    throw PackError("stub " + path + " already carries a package");
}

}  // namespace

BuildSummary BuildPackage(const BuildOptions& o) {
  if (o.fileList.empty()) throw PackError("no file list given (--files)");
  if (o.output.empty()) throw PackError("no output given (--output)");
  if (o.resourceText.empty() == o.resourceLibrary.empty())
    throw PackError("give exactly one of --resource-text and --resource-library");
  if (!o.resourceLibrary.empty() && !o.images.empty())
    throw PackError("--image goes with --resource-text; a ready library brings its own images");

  const TextReading reading{o.codePage, o.textEncoding, o.notices};
  std::vector<FileListEntry> files = ReadFileList(o.fileList, o.allowOutsideTargets, reading);
  const std::vector<std::string> inputs = BuildInputs(o, files);
  CheckOutputPath(o.output, inputs);
  if (!o.finalOutput.empty()) CheckOutputPath(o.finalOutput, inputs);
  LoadedImage loaded = LoadStub(o.stub);
  CheckStub(loaded.bytes, loaded.name);
  FaceOptions face = o.face;
  face.codePage = o.codePage;
  const std::vector<uint8_t> faced = ApplyFace(loaded.bytes, face, loaded.name);
  // Laid out with an empty digest record, which is filled in once every
  // block is written: the record's size does not depend on what it holds.
  const std::vector<uint8_t> stub = WithDigestRecord(faced, PackageDigest{}, loaded.name);
  PackageDigest digest;

  std::vector<uint8_t> library;
  if (!o.resourceText.empty()) {
    LoadedImage ref = LoadReferenceLibrary(o.referenceLibrary);
    library = MakeResourceLibrary(std::move(ref.bytes), ref.name, o.resourceText, o.images, true, reading);
  } else {
    library = ReadFileBytes(o.resourceLibrary);
    CheckLibraryFile(library, o.resourceLibrary, o.codePage);
  }
  std::vector<uint8_t> licence;
  if (!o.licence.empty()) {
    const std::string text = ReadAnsiText(o.licence, reading);
    licence.assign(text.begin(), text.end());
  }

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
  // The archive as the encoder pulls it: each file in slot order, then the
  // directory. Every request is filled in full until the archive ends, so
  // the encoder sees the same pieces on every host.
  size_t next = 0;
  std::unique_ptr<InputFile> in;
  int64_t left = 0;
  size_t dirAt = 0;
  auto source = [&](uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
      if (!in && next < files.size()) {
        in = std::make_unique<InputFile>(files[next].sourcePath);
        left = files[next].size;
      }
      if (in) {
        const FileListEntry& f = files[next];
        if (left == 0) {
          uint8_t extra;
          if (in->Read(&extra, 1) != 0) throw PackError(f.sourcePath + ": the file changed while it was read");
          in.reset();
          ++next;
          continue;
        }
        size_t want = size_t(std::min<int64_t>(left, int64_t(n - got)));
        if (!in->ReadFull(p + got, want)) throw PackError(f.sourcePath + ": the file changed while it was read");
        got += want;
        left -= int64_t(want);
        continue;
      }
      if (dirAt == sizeof dir) break;
      size_t want = std::min(sizeof dir - dirAt, n - got);
      std::copy(dir + dirAt, dir + dirAt + want, p + got);
      dirAt += want;
      got += want;
    }
    return got;
  };
  if (o.progress) o.progress->Start(unpacked);
  EncodeLzma(
      unpacked, source,
      [&](const uint8_t* p, size_t n) {
        if (out.Position() + int64_t(n) >= kLimit) throw PackError("the package passes 2^31 bytes in the payload block");
        out.Write(p, n);
        digest.payload = Crc32(digest.payload, p, n);
      },
      [&](uint64_t done) {
        if (o.progress) o.progress->Update(done);
      });
  if (o.progress) o.progress->Finish();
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
  const std::vector<uint8_t> recorded = WithDigestRecord(faced, digest, loaded.name);
  if (recorded.size() != stub.size()) throw PackError("stub " + loaded.name + ": the digest record changed its size");
  out.Overwrite(0, recorded);

  BuildSummary s;
  s.trailer = t;
  s.fileSize = out.Position();
  s.entries = entries.size();
  s.warnings = LibraryWarnings(library.data(), library.size());
  out.Commit();
  return s;
}

std::vector<uint8_t> WithLibraryBlock(const std::vector<uint8_t>& file, const PackageTrailer& t,
                                      int64_t trailerOffset, const std::vector<uint8_t>& library,
                                      const std::string& what) {
  if (trailerOffset + int64_t(kTrailerSize) != int64_t(file.size()) || t.PayloadOffset <= 0 ||
      t.LibrarySize <= 0 || int64_t(t.LibraryOffset) != int64_t(t.PayloadOffset) + t.PayloadSize)
    throw PackError(what + ": not a package laid out as built (payload, library, licence, trailer)");
  const int64_t licenceAt = int64_t(t.LibraryOffset) + t.LibrarySize;
  const int64_t licenceSize = t.TextLength > 0 ? t.TextLength : 0;
  if ((licenceSize > 0 && t.TextOffset != licenceAt) || licenceAt + licenceSize != trailerOffset)
    throw PackError(what + ": not a package laid out as built (payload, library, licence, trailer)");
  if (trailerOffset - t.LibrarySize + int64_t(library.size()) + int64_t(kTrailerSize) + kCertTableMax >= kLimit)
    throw PackError(what + ": the package would pass 2^31 bytes");
  PackageTrailer n = t;
  n.LibrarySize = int32_t(library.size());
  if (licenceSize > 0) n.TextOffset = int32_t(int64_t(t.LibraryOffset) + int64_t(library.size()));
  std::vector<uint8_t> out(file.begin(), file.begin() + t.LibraryOffset);
  out.insert(out.end(), library.begin(), library.end());
  out.insert(out.end(), file.begin() + licenceAt, file.begin() + licenceAt + licenceSize);
  uint8_t trailer[kTrailerSize];
  EncodeTrailer(n, trailer);
  out.insert(out.end(), trailer, trailer + kTrailerSize);
  const std::vector<uint8_t> image(file.begin(), file.begin() + t.PayloadOffset);
  const std::vector<uint8_t> recorded =
      WithDigestRecord(image, DigestOfBlocks(out, n, int64_t(out.size()) - int64_t(kTrailerSize)), what);
  if (recorded.size() != image.size()) throw PackError(what + ": the digest record changed its size");
  std::copy(recorded.begin(), recorded.end(), out.begin());
  return out;
}

}  // namespace dariza::pack
