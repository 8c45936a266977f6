// Reading the payload archive's directory and writing every entry to its
// target, with the hand-over to an installation that already exists.
#include <vector>

#include "win/Files.h"
#include "context/StepLog.h"
#include "core/Archive.h"
#include "core/ContinuationRules.h"
#include "core/InstallError.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "install/InstallFolder.h"
#include "install/Permissions.h"
#include "package/FileStream.h"
#include "package/InstallerFile.h"
#include "package/InUseFile.h"
#include "package/Package.h"
#include "restext/ResUtils.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

std::string ArchivePath() { return Ctx.TempDir + "\\dariza.tmp"; }
std::string MarkerPath() { return Ctx.SetupDir + "\\reboot"; }

// Every entry must lie inside the archive before a single file is written,
// so a damaged archive writes nothing at all outside the working folder.
void CheckEntries(const std::vector<ArchiveEntry>& entries, int64_t archiveSize) {
  for (const ArchiveEntry& e : entries) {
    const std::string fault = CheckEntryBounds(e, archiveSize);
    if (fault.empty()) continue;
    LogF("archive entry %s damaged: %s", e.name.c_str(), fault.c_str());
    throw InstallError(kStreamReadError);
  }
}

// First run over an existing installation: the product learns of the
// pending restart through the atom and the marker file.
void MarkForRestart() {
  Ctx.WriteFailed = 1;
  const bool atom = GlobalAddAtomA("RAZ_REBOOT") != 0;
  const std::string atomError = atom ? "" : LogError(GetLastError());
  YieldLogFile(MarkerPath());
  FileStream marker = FileStream::TryCreateTruncate(MarkerPath());
  LogF("existing installation: restart marked; atom RAZ_REBOOT %s%s; marker file %s %s%s",
       atom ? "added" : "not added: error ", atomError.c_str(), MarkerPath().c_str(),
       marker.IsOpen() ? "created" : "not created: error ",
       marker.IsOpen() ? "" : LogError(marker.OpenError()).c_str());
}

// Continuation run: asks the running product to quit before its files are
// replaced; a product that ignores the request is not waited for longer.
void CloseRunningProduct() {
  int posted = 0;
  bool gone = false;
  for (int i = 0; i < 10; ++i) {
    Sleep(200);
    HWND w = FindProductWindow();
    if (!w) {
      gone = true;
      break;
    }
    PostMessageA(w, WM_QUIT, static_cast<WPARAM>(-1), 0);
    ++posted;
  }
  LogF("product window: %d quit request(s) posted, %s", posted, gone ? "no window left" : "still there");
  const bool deleted = DeleteFileA(MarkerPath().c_str()) != 0;
  LogF("marker file %s %s%s", MarkerPath().c_str(), deleted ? "deleted" : "not deleted: error ",
       deleted ? "" : LogError(GetLastError()).c_str());
}

// The copy that the continuation command starts after a restart, written
// from the handle the package was checked through. In a continuation run
// the running program is that copy: it is left alone. A copy that cannot be
// written ends the run: no continuation may name a file this run did not
// write.
void CopySelfToWorkingFolder() {
  const std::string copy = Ctx.TempDir + "\\dariza.exe";
  if (SameFile(Ctx.ExePath, copy)) {
    LogF("installer copy %s: this run is that copy, left as it is", copy.c_str());
    return;
  }
  FileStream& self = InstallerFile();
  const int64_t size = self.Size();
  // An earlier run's copy is removed first; one that cannot be (another
  // program holds it) is never written through.
  SetFileAttributesA(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
  const bool removed = DeleteFileA(copy.c_str()) != 0;
  const DWORD removeError = removed ? 0 : GetLastError();
  FileStream out = FileStream::TryCreateFresh(copy);
  if (!out.IsOpen()) {
    const bool held = !removed && removeError != ERROR_FILE_NOT_FOUND;
    LogF("installer copy %s not written: %s error %s; the run ends, as the continuation would have no program",
         copy.c_str(), held ? "the file there could not be removed," : "",
         LogError(held ? removeError : out.OpenError()).c_str());
    throw InstallError(MsgCannotCreateFile(copy));
  }
  try {
    self.Seek(0);
    out.CopyFrom(self, size);
  } catch (const InstallError&) {
    out.Close();
    DeleteFileA(copy.c_str());
    LogF("installer copy %s not written whole; removed, and the run ends", copy.c_str());
    throw;
  }
  LogF("installer copy %s written from the checked file, %ld bytes", copy.c_str(), static_cast<long>(size));
}

// The names are the package's bytes: taken into the system's page once,
// before any file is written, and the directory kept in that form, so every
// later reader (the extraction, the grants, the program starts) meets names
// the system stores as they are. A name the page cannot hold, or that no
// longer fits its slot there, ends the run with nothing written.
void TakeNamesIntoSystemPage(std::vector<ArchiveEntry>& entries) {
  if (PackageAnsi().Id() == SystemAnsi().Id()) return;
  for (size_t slot = 0; slot < entries.size(); ++slot) {
    ArchiveEntry& e = entries[slot];
    e.name = PackageNameForSystem(e.name, "the payload file");
    if (!RenameSlot(Ctx.Directory, slot, e.name))
      throw InstallError("the payload file \"" + e.name + "\" is longer in this system's ANSI code page than its "
                         "archive slot holds: nothing is installed");
  }
}

void ExtractEntry(const ArchiveEntry& e, FileStream& archive, bool continuation) {
  const std::string target = ResolveTargetName(e.name, Ctx.WindowsDir, Ctx.SetupDir, SystemAnsi());
  const std::string folder = ExtractFilePath(target, SystemAnsi());
  if (folder.empty()) {
    LogF("file %s: skipped, the name has no folder part", e.name.c_str());
    return;
  }
  ForceDirectories(folder);
  SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);

  YieldLogFile(target);
  const bool existed = FileExists(target);
  if (existed) {
    if (e.flags & kFlagSettings) {
      LogF("file %s: kept, a settings file that exists already", target.c_str());
      return;  // the user's settings are kept
    }
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // A settings file is kept once it exists, so it must never exist half
  // written: it is written under a name of its own and takes its place only
  // when complete (a run ended part-way leaves only that file, which the
  // next run writes anew).
  const bool whole = (e.flags & kFlagSettings) != 0;
  const std::string part = target + ".part";
  FileStream out = whole ? FileStream::TryCreateFresh(part) : FileStream();
  const bool viaPart = out.IsOpen();
  if (!viaPart) out = FileStream::TryCreateTruncate(target);
  const unsigned long openError = out.OpenError();
  std::string aside;
  // After the restart the product's drivers and DLLs are loaded again before
  // the continuation runs; their files can be renamed, not written.
  if (!out.IsOpen() && continuation && existed && IsInUseError(openError)) out = ReplaceInUseFile(target, aside);
  if (!out.IsOpen()) {
    // Locked or denied: the restart path completes it later.
    Ctx.WriteFailed = 1;
    LogF("file %s: skipped, error %s", target.c_str(), LogError(openError).c_str());
    return;
  }
  // Whether the file is a program image is read from the bytes written,
  // whatever its name says.
  ImageProbe probe;
  try {
    archive.Seek(e.offset);
    if (e.size > 0) out.CopyFrom(archive, e.size, &probe);
  } catch (...) {
    out.Close();
    if (viaPart) {
      DeleteFileA(part.c_str());
      throw;
    }
    if (!aside.empty()) UndoReplacement(target, aside);
    GrantPayloadFile(target, probe.SoFar());
    throw;
  }
  out.Close();
  if (viaPart && !MoveFileExA(part.c_str(), target.c_str(), 0)) {
    const DWORD error = GetLastError();
    DeleteFileA(part.c_str());
    Ctx.WriteFailed = 1;
    LogF("file %s: skipped, written as %s but not renamed: error %s", target.c_str(), part.c_str(),
         LogError(error).c_str());
    return;
  }
  LogF("file %s: written, %ld bytes", target.c_str(), static_cast<long>(e.size));
  if (!aside.empty()) FinishReplacement(target, aside);
  GrantPayloadFile(target, probe.IsImage() ? ImageProbe::Verdict::Image : ImageProbe::Verdict::NotImage);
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

  std::vector<ArchiveEntry> entries = DecodeDirectory(Ctx.Directory);
  CheckEntries(entries, size);
  TakeNamesIntoSystemPage(entries);
  Ctx.EntryCount = static_cast<int32_t>(entries.size());
  LogF("payload archive: %ld entries", static_cast<long>(Ctx.EntryCount));
}

void ExtractFiles(InstallUi* ui) {
  // An empty or relative folder would put the product into the root of the
  // current drive: refused before the marker, the copy or any payload file.
  const std::string folderFault = InstallFolderFault(Ctx.SetupDir, SystemAnsi());
  if (!folderFault.empty()) {
    LogF("extraction refused: %s", folderFault.c_str());
    throw InstallError(folderFault);
  }
  SecureInstallFolder(Ctx.SetupDir);
  const bool wizard = ui != nullptr;
  const bool continuation = Ctx.Mode == RunMode::Continuation;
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
      if (Ctx.AlreadyInstalled) {
        LogF("file %s: not written in this run, the existing installation is completed after a restart",
             e.name.c_str());
        continue;
      }
    }
    ExtractEntry(e, archive, continuation);
  }
}

}  // namespace dariza
