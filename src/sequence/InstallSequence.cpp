// The installation run: payload on disk, then the result file and either the
// system actions (every file written) or the restart path.
#include "sequence/InstallSequence.h"

#include <windows.h>

#include "context/StepLog.h"
#include "core/ResultFile.h"
#include "core/Text.h"
#include "install/Permissions.h"
#include "install/Registry.h"
#include "install/Services.h"
#include "install/Shortcut.h"
#include "package/FileStream.h"
#include "package/Package.h"
#include "sequence/Continuation.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

void WriteResultFile() {
  if (Ctx.ResultFilePath.empty()) return;
  const std::string text = ResultFileText(Ctx.WriteFailed != 0);
  YieldLogFile(Ctx.ResultFilePath);
  FileStream f = FileStream::CreateTruncate(Ctx.ResultFilePath);
  f.WriteAll(text.data(), text.size());
  std::string shown = text;
  ReplaceAll(shown, "\r\n", " ", SystemAnsi());
  LogF("result file %s written: %s", Ctx.ResultFilePath.c_str(), shown.c_str());
}

void CompletionPath() {
  LogLine("completion path: every payload file was written");
  KeepLogPathForContinuation(false);
  RunConfigCommand();
  CreateShortcuts(Ctx.SetupDir);
  WriteProductRecords();
  InstallDrivers();
  RegisterComObject();
  GrantProductPermissions();
  SetLowIntegrity();
  const bool changed = SetCurrentDirectoryA(Ctx.SetupDir.c_str()) != 0;
  LogF("current folder %s: set, result %s", Ctx.SetupDir.c_str(), LogError(changed ? 0 : GetLastError()).c_str());
  InstallMainService();
  NotifyMainService();
  LogLine("completion path done");
}

void RestartPath() {
  LogLine("restart path: a payload file was not written, or an installation exists");
  UnregisterComObject();
  RemoveMainService();
  RemoveDriverService("ostdrv");
  KeepLogPathForContinuation(ScheduleContinuation());
}

}  // namespace

bool StartInstall(InstallUi* ui) {
  LogF("installation into %s", Ctx.SetupDir.c_str());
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
