// Unpacking the LZMA payload block into the working file "dariza.tmp".
#include <new>
#include <vector>

#include "context/StepLog.h"
#include "core/InstallError.h"
#include "core/LzmaCodec.h"
#include "package/FileStream.h"
#include "package/Package.h"

namespace dariza {

namespace {

const char kDamagedPayload[] = "The installation package is damaged: the payload could not be decoded";
const char kPayloadOutside[] = "The installation package is damaged: the payload lies outside the file";

}  // namespace

bool DecompressPayload() {
  // Created before anything is decoded, so a failure leaves it empty.
  FileStream out = FileStream::CreateFresh(Ctx.TempDir + "\\dariza.tmp");

  const PackageTrailer& t = Ctx.Trailer;
  FileStream self = FileStream::OpenRead(Ctx.ExePath);
  const int64_t fileSize = self.Size();
  if (t.PayloadOffset < 0 || t.PayloadSize < static_cast<int32_t>(kLzmaHeaderSize) ||
      static_cast<int64_t>(t.PayloadOffset) + t.PayloadSize > fileSize ||
      t.UnpackedSize < static_cast<int32_t>(kDirectorySize)) {
    LogF("payload: %s", kPayloadOutside);
    throw InstallError(kPayloadOutside);
  }

  std::vector<uint8_t> in, unpacked;
  try {
    // Only the payload block is held, not the whole installer file.
    in.resize(static_cast<size_t>(t.PayloadSize) - kLzmaHeaderSize);
    unpacked.resize(static_cast<size_t>(t.UnpackedSize));
  } catch (const std::bad_alloc&) {
    throw InstallError("Not enough memory to unpack the installation package");
  }
  // The 13-byte header is skipped: the properties are fixed (lc 0, lp 0,
  // pb 2) and the output size is the trailer's.
  self.Seek(static_cast<int64_t>(t.PayloadOffset) + kLzmaHeaderSize);
  if (!in.empty()) self.ReadExact(in.data(), in.size());
  self.Close();

  size_t produced = 0;
  const LogTimer decoding;
  const bool decoded = DecodeLzmaBuffer(in.data(), in.size(), unpacked.data(), unpacked.size(), &produced);
  LogF("payload: %s after %lu ms, %lu of %lu bytes", decoded ? "decoded" : "decoding failed", decoding.Ms(),
       static_cast<unsigned long>(produced), static_cast<unsigned long>(unpacked.size()));
  if (!decoded || produced != unpacked.size()) throw InstallError(kDamagedPayload);
  in.clear();
  in.shrink_to_fit();

  out.WriteAll(unpacked.data(), unpacked.size());
  LogF("payload archive %s written, %lu bytes", out.Path().c_str(), static_cast<unsigned long>(unpacked.size()));
  return true;
}

}  // namespace dariza
