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
#include "sequence/Continuation.h"

namespace dariza {

namespace {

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
  ScheduleContinuation();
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
  if (Ctx.WriteFailed == 0) {
    ClearRestartCount();
    CompletionPath();
  } else {
    RestartPath();
  }
}

}  // namespace dariza
