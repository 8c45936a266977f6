// The installation run: payload on disk, then the result file and either the
// system actions (every file written) or the restart path.
#include "sequence/InstallSequence.h"

#include <windows.h>

#include "core/Commands.h"
#include "install/Permissions.h"
#include "install/Registry.h"
#include "install/Services.h"
#include "install/Shortcut.h"
#include "package/FileStream.h"
#include "package/Package.h"

namespace dariza {

namespace {

const char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

void WriteResultFile() {
  if (Ctx.ResultFilePath.empty()) return;
  const std::string text = ResultFileText(Ctx.WriteFailed != 0);
  FileStream f = FileStream::CreateTruncate(Ctx.ResultFilePath);
  f.WriteAll(text.data(), text.size());
}

void CompletionPath() {
  RunConfigCommand();
  CreateShortcuts(Ctx.SetupDir);
  WriteProductRecords();
  InstallDrivers();
  RegisterComObject();
  GrantProductPermissions();
  SetLowIntegrity();
  SetCurrentDirectoryA(Ctx.SetupDir.c_str());
  InstallMainService();
  NotifyMainService();
}

void RestartPath() {
  UnregisterComObject();
  RemoveMainService();
  RemoveDriverService("ostdrv");
  // A key that does not open schedules nothing; a value that cannot be
  // stored raises "Failed to set data for 'dariza'".
  WriteRegString(HKEY_LOCAL_MACHINE, kRunOnceKey, "dariza", ContinuationCommand(Ctx.TempDir, Ctx.SetupDir));
}

}  // namespace

bool StartInstall(InstallUi* ui) {
  if (ui) ui->BeginInstall();
  DecompressPayload();
  ReadArchiveDirectory();
  ExtractFiles(ui);
  return true;
}

void RunInstallSequence() {
  WriteResultFile();
  if (Ctx.WriteFailed == 0)
    CompletionPath();
  else
    RestartPath();
}

}  // namespace dariza
