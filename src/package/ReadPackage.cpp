// Finding the package trailer at the end of the installer's own file, the
// licence text, and the resource library written to the working folder.
#include <algorithm>
#include <vector>

#include "context/StepLog.h"
#include "core/InstallError.h"
#include "core/Trailer.h"
#include "package/FileStream.h"
#include "package/InstallerFile.h"
#include "package/Package.h"
#include "package/PackageCheck.h"

namespace dariza {

namespace {

// The library bytes go to a file created anew. Only a library this run
// wrote is ever bound: when it cannot be written (a file there that cannot
// be deleted, held open by some program), the run ends, as whatever is
// there may be anyone's.
void WriteLibraryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FileStream out = FileStream::TryCreateFresh(path);
  if (!out.IsOpen()) {
    LogF("resource library not written to %s: error %s; a library this run did not write is never bound",
         path.c_str(), LogError(out.OpenError()).c_str());
    throw InstallError(MsgCannotCreateFile(path));
  }
  try {
    out.WriteAll(bytes.data(), bytes.size());
  } catch (const InstallError&) {
    // A half-written library must not be bound later.
    out.Close();
    DeleteFileA(path.c_str());
    throw;
  }
  LogF("resource library written to %s, %lu bytes", path.c_str(), static_cast<unsigned long>(bytes.size()));
}

}  // namespace

void ReadPackage() {
  FileStream& self = InstallerFile();
  const int64_t size = self.Size();

  std::vector<uint8_t> tail(static_cast<size_t>(std::min<int64_t>(size, kTrailerSearchEnd)));
  self.Seek(size - static_cast<int64_t>(tail.size()));
  if (!tail.empty()) self.ReadExact(tail.data(), tail.size());

  PackageTrailer t;
  const int64_t fromEnd = FindTrailer(tail.data(), tail.size(), size, t);
  Ctx.Trailer = t;
  if (fromEnd < 0) {
    LogF("package: no trailer %ld to %ld bytes before the end of the file", static_cast<long>(kTrailerSearchBase),
         static_cast<long>(kTrailerSearchEnd));
    return;
  }
  LogF("package: trailer %ld bytes before the end; payload at %ld, %ld bytes, unpacked %ld bytes; resource library "
       "at %ld, %ld bytes; licence text at %ld, %ld bytes",
       static_cast<long>(fromEnd), static_cast<long>(t.PayloadOffset), static_cast<long>(t.PayloadSize),
       static_cast<long>(t.UnpackedSize), static_cast<long>(t.LibraryOffset), static_cast<long>(t.LibrarySize),
       static_cast<long>(t.TextOffset), static_cast<long>(t.TextLength));

  // In a signed installer only the bytes before the certificate table are
  // under the signature: a trailer anywhere else is refused before any of
  // its fields is used.
  CheckSignedPart(self, size, TrailerFileOffset(size, fromEnd));

  // The builder's digest is checked before anything of the package is used:
  // the trailer's fields before they locate a block, every block before the
  // library is written or the licence kept.
  const RecordedDigest recorded = ReadRecordedDigest();
  CheckTrailerDigest(recorded, tail.data() + tail.size() - static_cast<size_t>(fromEnd));

  // Every block must lie before the trailer before any of it is read.
  const std::string fault = CheckTrailerBounds(t, TrailerFileOffset(size, fromEnd));
  if (!fault.empty()) {
    LogF("package damaged: %s", fault.c_str());
    throw InstallError(kStreamReadError);
  }

  std::string licence;
  if (t.TextLength > 0) {
    licence.assign(static_cast<size_t>(t.TextLength), '\0');
    self.Seek(t.TextOffset);
    self.ReadExact(&licence[0], licence.size());
  }
  std::vector<uint8_t> library;
  if (t.LibrarySize > 0) {
    library.resize(static_cast<size_t>(t.LibrarySize));
    self.Seek(t.LibraryOffset);
    self.ReadExact(library.data(), library.size());
  }
  CheckBlockDigests(recorded, self, t, library, licence);

  Ctx.LicenseText = std::move(licence);
  if (!library.empty()) WriteLibraryFile(Ctx.TempDir + "\\Ostrares.dll", library);
}

}  // namespace dariza
