// The installation run: payload on disk, then the result file and either the
// system actions (every file written) or the restart path.
#include "sequence/InstallSequence.h"

#include <windows.h>

#include "context/StepLog.h"
#include "core/Commands.h"
#include "core/Text.h"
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
  YieldLogFile(Ctx.ResultFilePath);
  FileStream f = FileStream::CreateTruncate(Ctx.ResultFilePath);
  f.WriteAll(text.data(), text.size());
  std::string shown = text;
  ReplaceAll(shown, "\r\n", " ");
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
  // A key that does not open schedules nothing; a value that cannot be
  // stored raises "Failed to set data for 'dariza'".
  const std::string command = ContinuationCommand(Ctx.TempDir, Ctx.SetupDir);
  const bool stored = WriteRegString(HKEY_LOCAL_MACHINE, kRunOnceKey, "dariza", command);
  if (stored)
    LogF("continuation command stored for the restart: %s", command.c_str());
  else
    LogLine("no continuation scheduled: the RunOnce key did not open");
  KeepLogPathForContinuation(stored);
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
  if (Ctx.WriteFailed == 0)
    CompletionPath();
  else
    RestartPath();
}

}  // namespace dariza
