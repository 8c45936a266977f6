// Unpacking the LZMA payload block into the working file "dariza.tmp":
// streamed through a window of the header's dictionary size, or, when that
// window is refused or fails, in one buffer of the whole unpacked size.
#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "context/StepLog.h"
#include "core/InstallError.h"
#include "core/LzmaCodec.h"
#include "package/FileStream.h"
#include "package/InstallerFile.h"
#include "package/Package.h"

namespace dariza {

namespace {

const char kDamagedPayload[] = "The installation package is damaged: the payload could not be decoded";
const char kPayloadOutside[] = "The installation package is damaged: the payload lies outside the file";

// The compressed data of the payload block, never read past its end.
class PayloadSource : public LzmaSource {
 public:
  PayloadSource(FileStream& file, int64_t size) : file_(file), left_(size) {}
  size_t Read(uint8_t* buf, size_t max) override {
    const size_t n = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(max)));
    if (n > 0) file_.ReadExact(buf, n);
    left_ -= static_cast<int64_t>(n);
    return n;
  }

 private:
  FileStream& file_;
  int64_t left_;
};

class ArchiveSink : public LzmaSink {
 public:
  explicit ArchiveSink(FileStream& file) : file_(file) {}
  void Write(const uint8_t* data, size_t n) override { file_.WriteAll(data, n); }

 private:
  FileStream& file_;
};

// Back to an empty file, so a failed decoding leaves nothing behind in it.
void Empty(FileStream& f) {
  f.Seek(0);
  if (!SetEndOfFile(f.Handle())) throw InstallError(kStreamWriteError);
}

// The whole payload block and the whole unpacked archive in memory, the
// whole output buffer serving as the dictionary: decodes any stream with the
// fixed properties, whatever dictionary its header states.
void DecodeInOneBuffer(FileStream& self, int64_t dataOffset, FileStream& out) {
  const PackageTrailer& t = Ctx.Trailer;
  std::vector<uint8_t> in, unpacked;
  try {
    in.resize(static_cast<size_t>(t.PayloadSize) - kLzmaHeaderSize);
    unpacked.resize(static_cast<size_t>(t.UnpackedSize));
  } catch (const std::bad_alloc&) {
    throw InstallError("Not enough memory to unpack the installation package");
  }
  self.Seek(dataOffset);
  if (!in.empty()) self.ReadExact(in.data(), in.size());

  size_t produced = 0;
  const LogTimer decoding;
  const bool decoded = DecodeLzmaBuffer(in.data(), in.size(), unpacked.data(), unpacked.size(), &produced);
  LogF("payload: %s after %lu ms in one buffer, %lu of %lu bytes", decoded ? "decoded" : "decoding failed",
       decoding.Ms(), static_cast<unsigned long>(produced), static_cast<unsigned long>(unpacked.size()));
  if (!decoded || produced != unpacked.size()) throw InstallError(kDamagedPayload);
  in.clear();
  in.shrink_to_fit();
  out.WriteAll(unpacked.data(), unpacked.size());
}

}  // namespace

bool DecompressPayload() {
  // Created before anything is decoded, so a failure leaves it empty.
  FileStream out = FileStream::CreateFresh(Ctx.TempDir + "\\dariza.tmp");

  const PackageTrailer& t = Ctx.Trailer;
  FileStream& self = InstallerFile();
  const int64_t fileSize = self.Size();
  if (t.PayloadOffset < 0 || t.PayloadSize < static_cast<int32_t>(kLzmaHeaderSize) ||
      static_cast<int64_t>(t.PayloadOffset) + t.PayloadSize > fileSize ||
      t.UnpackedSize < static_cast<int32_t>(kDirectorySize)) {
    LogF("payload: %s", kPayloadOutside);
    throw InstallError(kPayloadOutside);
  }

  // The properties are fixed (lc 0, lp 0, pb 2) and the output size is the
  // trailer's; of the 13-byte header only the dictionary size is used, as
  // the size of the window to stream through.
  uint8_t header[kLzmaHeaderSize];
  self.Seek(t.PayloadOffset);
  self.ReadExact(header, sizeof header);
  const int64_t dataOffset = static_cast<int64_t>(t.PayloadOffset) + kLzmaHeaderSize;
  const uint32_t window = LzmaHeaderDictSize(header);

  PayloadSource source(self, t.PayloadSize - static_cast<int64_t>(kLzmaHeaderSize));
  ArchiveSink sink(out);
  const LogTimer streaming;
  const LzmaStreamResult streamed = DecodeLzmaStream(source, window, static_cast<uint64_t>(t.UnpackedSize), sink);
  if (streamed == LzmaStreamResult::kDecoded) {
    LogF("payload: decoded after %lu ms through a window of %lu bytes, %lu bytes", streaming.Ms(),
         static_cast<unsigned long>(window), static_cast<unsigned long>(t.UnpackedSize));
  } else {
    // Packages whose header states no usable window, or a window their
    // stream does not keep to, are decoded as a whole. A package smaller
    // than its window, the usual case, needs no window: nothing went wrong.
    const unsigned long w = static_cast<unsigned long>(window), size = static_cast<unsigned long>(t.UnpackedSize);
    if (streamed == LzmaStreamResult::kFailed)
      LogF("payload: decoding through the header's window of %lu bytes stopped part of the way; decoding again "
           "in one buffer",
           w);
    else if (window > static_cast<uint32_t>(t.UnpackedSize))
      LogF("payload: the archive's %lu bytes fit in the header's window of %lu bytes, so it is decoded in one "
           "buffer",
           size, w);
    else
      LogF("payload: no window of %lu bytes to stream through; decoding in one buffer", w);
    if (streamed == LzmaStreamResult::kFailed) Empty(out);
    DecodeInOneBuffer(self, dataOffset, out);
  }
  LogF("payload archive %s written, %lu bytes", out.Path().c_str(), static_cast<unsigned long>(t.UnpackedSize));
  return true;
}

}  // namespace dariza
