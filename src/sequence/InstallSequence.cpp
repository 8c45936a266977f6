// The installation run: payload on disk, then the result file and either the
// system actions (every file written) or the restart path.
#include "sequence/InstallSequence.h"

#include <windows.h>

#include <utility>

#include "context/StepLog.h"
#include "core/InstallError.h"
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

// The result file from its check to its writing: held open, so the file
// that was checked is the one written, and nobody else writes it between.
FileStream& HeldResultFile() {
  static FileStream held;
  return held;
}

// Before anything is installed: a run that could not report its result
// would leave the product's files without their records and services. An
// existing file is opened as it is and keeps its contents until the result
// is written; a missing one is created empty.
void CheckResultFile() {
  if (Ctx.ResultFilePath.empty()) return;
  YieldLogFile(Ctx.ResultFilePath);
  bool existed = false;
  FileStream f = FileStream::TryOpenOrCreate(Ctx.ResultFilePath, existed);
  if (!f.IsOpen()) {
    LogF("result file %s cannot be made: error %s; nothing is installed", Ctx.ResultFilePath.c_str(),
         LogError(f.OpenError()).c_str());
    throw InstallError(MsgCannotCreateFile(Ctx.ResultFilePath));
  }
  LogF("result file %s: %s until the installation has its result", Ctx.ResultFilePath.c_str(),
       existed ? "there, kept as it is" : "created empty");
  HeldResultFile() = std::move(f);
}

void WriteResultFile() {
  if (Ctx.ResultFilePath.empty()) return;
  const std::string text = ResultFileText(Ctx.WriteFailed != 0);
  if (!HeldResultFile().IsOpen()) CheckResultFile();
  FileStream f = std::move(HeldResultFile());
  f.Seek(0);
  f.Truncate();
  f.WriteAll(text.data(), text.size());
  f.Close();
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

// The continuation's command is stored before anything of the installed
// product is stopped: a run that cannot schedule its continuation (a command
// that fits in no form, a RunOnce key that does not open, a value that is not
// stored) ends with "Failed to set data for 'dariza'" and leaves the product
// running.
void RestartPath() {
  LogLine("restart path: a payload file was not written, or an installation exists");
  const RestartPlan plan = PlanRestart();
  if (plan.commandTooLong) {
    LogF("continuation command longer than %u characters, also with short paths (the folders have no 8.3 names): "
         "nothing is un-registered or removed, and no continuation is scheduled",
         unsigned(kMaxRunOnceCommand));
    throw InstallError(MsgFailedToSetData("dariza"));
  }
  for (RestartStep step : plan.steps) {
    switch (step) {
      case RestartStep::kUnregisterCom: UnregisterComObject(); break;
      case RestartStep::kRemoveMainService: RemoveMainService(); break;
      case RestartStep::kRemoveDriver: RemoveDriverService("ostdrv"); break;
      case RestartStep::kScheduleContinuation: KeepLogPathForContinuation(ScheduleContinuation(plan)); break;
    }
  }
}

}  // namespace

bool StartInstall(InstallUi* ui) {
  LogF("installation into %s", Ctx.SetupDir.c_str());
  if (ui) ui->BeginInstall();
  CheckResultFile();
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
  Ctx.SequenceDone = true;
}

}  // namespace dariza
