// Scheduling the continuation run under RunOnce: the command within the
// length Windows runs, and the bound on a chain of continuations that keep
// meeting files they cannot write.
#include "sequence/Continuation.h"

#include <windows.h>

#include "win/Files.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/InstallError.h"
#include "install/Registry.h"
#include "package/FileStream.h"

namespace dariza {

namespace {

const char kRunOnceKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The count of continuation runs in a row that ended on the restart path;
// kept beside the continuation's program in the working folder, which only
// administrators and the system can write.
std::string RestartCountPath() { return Ctx.TempDir + "\\dariza.restarts"; }

int ReadRestartCount() {
  if (!FileExists(RestartCountPath())) return 0;
  try {
    FileStream f = FileStream::OpenRead(RestartCountPath());
    const int64_t size = f.Size();
    if (size <= 0 || size > 15) return 0;
    std::string text(static_cast<size_t>(size), '\0');
    f.ReadExact(&text[0], text.size());
    return ParseRestartCount(text);
  } catch (const InstallError&) {
    return 0;  // unreadable: counted as no earlier restart
  }
}

// A count that cannot be stored leaves the chain unbounded, never stopped early.
void StoreRestartCount(int restarts) {
  const std::string text = std::to_string(restarts);
  FileStream f = FileStream::TryCreateFresh(RestartCountPath());
  try {
    if (!f.IsOpen()) throw InstallError(MsgCannotCreateFile(RestartCountPath()));
    f.WriteAll(text.data(), text.size());
  } catch (const InstallError& e) {
    LogF("continuation count not stored: %s", e.what());
  }
}

}  // namespace

void ClearRestartCount() { DeleteFileA(RestartCountPath().c_str()); }

RestartPlan PlanRestart() {
  const int restarts = Ctx.Mode == RunMode::Continuation ? ReadRestartCount() + 1 : 0;
  return PlanRestartPath(restarts, Ctx.TempDir, Ctx.SetupDir, ShortPathName(Ctx.TempDir), ShortPathName(Ctx.SetupDir));
}

// A continuation that keeps ending here would schedule itself at every
// administrator's logon for ever; the chain stops after a bounded number.
bool ScheduleContinuation(const RestartPlan& plan) {
  if (plan.chainStopped) {
    LogF("continuation not scheduled again: %d continuation runs in a row could not write every file", plan.restarts);
    return false;
  }
  const std::string& command = plan.command.text;
  if (plan.command.shortPaths) LogF("continuation command with short paths: %s", command.c_str());
  if (plan.restarts > 0)
    StoreRestartCount(plan.restarts);
  else
    ClearRestartCount();
  // The first step of the restart path: a key that does not open, or a
  // value that cannot be stored, ends the run with "Failed to set data for
  // 'dariza'" before anything of the installed product is stopped.
  RegKey key = OpenOrCreateKey(HKEY_LOCAL_MACHINE, kRunOnceKey);
  if (!key) {
    LogLine("no continuation scheduled: the RunOnce key did not open; nothing is un-registered or removed");
    throw InstallError(MsgFailedToSetData("dariza"));
  }
  try {
    SetRegString(key.get(), "dariza", command);
  } catch (const InstallError&) {
    LogLine("no continuation scheduled: the value \"dariza\" was not stored; nothing is un-registered or removed");
    throw;
  }
  LogF("continuation command stored for the restart: %s", command.c_str());
  return true;
}

}  // namespace dariza
