// Reading the payload archive's directory and writing every entry to its
// target, with the hand-over to an installation that already exists.
#include <vector>

#include "context/StepLog.h"
#include "core/Archive.h"
#include "core/InstallError.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "install/Permissions.h"
#include "install/SysHelpers.h"
#include "package/FileStream.h"
#include "package/InUseFile.h"
#include "package/Package.h"
#include "restext/ResUtils.h"

namespace dariza {

namespace {

std::string ArchivePath() { return Ctx.TempDir + "\\dariza.tmp"; }
std::string MarkerPath() { return Ctx.SetupDir + "\\reboot"; }

// Every entry must lie inside the archive before a single file is written,
// so a damaged archive writes nothing at all outside the working folder.
void CheckEntries(const std::vector<ArchiveEntry>& entries, int64_t archiveSize) {
  for (const ArchiveEntry& e : entries)
    if (!CheckEntryBounds(e, archiveSize).empty()) throw InstallError(kStreamReadError);
}

// First run over an existing installation: the product learns of the
// pending restart through the atom and the marker file.
void MarkForRestart() {
  Ctx.WriteFailed = 1;
  GlobalAddAtomA("RAZ_REBOOT");
  FileStream::TryCreateTruncate(MarkerPath());
}

// Continuation run: asks the running product to quit before its files are
// replaced; a product that ignores the request is not waited for longer.
void CloseRunningProduct() {
  for (int i = 0; i < 10; ++i) {
    Sleep(200);
    HWND w = FindProductWindow();
    if (!w) break;
    PostMessageA(w, WM_QUIT, static_cast<WPARAM>(-1), 0);
  }
  DeleteFileA(MarkerPath().c_str());
}

// The copy that the continuation command starts after a restart. In a
// continuation run the running program is that copy: it is left alone.
void CopySelfToWorkingFolder() {
  const std::string copy = Ctx.TempDir + "\\dariza.exe";
  if (SameFile(Ctx.ExePath, copy)) return;
  SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(copy.c_str());
  CopyFileA(Ctx.ExePath.c_str(), copy.c_str(), FALSE);
}

void ExtractEntry(const ArchiveEntry& e, FileStream& archive, bool continuation) {
  const std::string target = ResolveTargetName(e.name, Ctx.WindowsDir, Ctx.SetupDir, WinUpper);
  const std::string folder = ExtractFilePath(target);
  if (folder.empty()) return;
  ForceDirectories(folder);
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);

  const bool existed = FileExists(target);
  if (existed) {
    if (e.flags & kFlagSettings) return;  // the user's settings are kept
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  FileStream out = FileStream::TryCreateTruncate(target);
  std::string aside;
  // After the restart the product's drivers and DLLs are loaded again before
  // the continuation runs; their files can be renamed, not written.
  if (!out.IsOpen() && continuation && existed && IsInUseError(GetLastError())) out = ReplaceInUseFile(target, aside);
  if (!out.IsOpen()) {
    // Locked or denied: the restart path completes it later.
    Ctx.WriteFailed = 1;
    return;
  }
  try {
    archive.Seek(e.offset);
    if (e.size > 0) out.CopyFrom(archive, e.size);
  } catch (...) {
    out.Close();
    if (!aside.empty()) UndoReplacement(target, aside);
    GrantEveryoneChange(target);
    throw;
  }
  out.Close();
  if (!aside.empty()) FinishReplacement(target, aside);
  GrantEveryoneChange(target);
}

}  // namespace

HWND FindProductWindow() { return FindWindowA("TOstraWatchSvr", nullptr); }

void ReadArchiveDirectory() {
  Ctx.EntryCount = 0;
  FileStream archive = FileStream::OpenRead(ArchivePath());
  const int64_t size = archive.Size();
  if (size < static_cast<int64_t>(kDirectorySize)) throw InstallError(kStreamReadError);
  archive.Seek(size - static_cast<int64_t>(kDirectorySize));
  archive.ReadExact(Ctx.Directory, kDirectorySize);
  archive.Close();

  const std::vector<ArchiveEntry> entries = DecodeDirectory(Ctx.Directory);
  CheckEntries(entries, size);
  Ctx.EntryCount = static_cast<int32_t>(entries.size());
}

void ExtractFiles(InstallUi* ui) {
  // An empty or relative folder would put the product into the root of the
  // current drive: refused before the marker, the copy or any payload file.
  const std::string folderFault = InstallFolderFault(Ctx.SetupDir);
  if (!folderFault.empty()) {
    LogF("extraction refused: %s", folderFault.c_str());
    throw InstallError(folderFault);
  }
  const bool wizard = ui != nullptr;
  const bool continuation = !wizard && !Ctx.Silent;
  if (wizard) ui->SetProgressMax(Ctx.EntryCount + 1);
  if (continuation)
    CloseRunningProduct();
  else if (Ctx.AlreadyInstalled)
    MarkForRestart();

  Sleep(500);
  FileStream archive = FileStream::OpenRead(ArchivePath());
  const std::vector<ArchiveEntry> entries = DecodeDirectory(Ctx.Directory);
  CheckEntries(entries, archive.Size());
  CopySelfToWorkingFolder();

  for (const ArchiveEntry& e : entries) {
    if (wizard) {
      ui->StepProgress();
      ui->ProcessMessages();
      Sleep(30);
      if (Ctx.AlreadyInstalled) continue;
    }
    ExtractEntry(e, archive, continuation);
  }
}

}  // namespace dariza
