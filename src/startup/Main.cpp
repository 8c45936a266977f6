// The program entry: load-time steps, the single-instance mutex, the
// context, the command line and the three run modes with their exit codes.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/CommandLine.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "install/CommandQueue.h"
#include "install/InstallFolder.h"
#include "restext/ResUtils.h"
#include "sequence/InstallSequence.h"
#include "startup/PrepareContext.h"
#include "wizard/Wizard.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

constexpr int kExitNormal = 0;
constexpr int kExitError = 1;
constexpr int kExitContinuation = 2;

// Held for the whole run; a second installer sees it already there.
class Mutex {
 public:
  explicit Mutex(const char* name)
      : h_(CreateMutexA(nullptr, FALSE, name)), existed_(GetLastError() == ERROR_ALREADY_EXISTS) {}
  bool Existed() const { return existed_; }

 private:
  KernelHandle h_;
  bool existed_;
};

// Unbinds the resource library on every way out of the entry.
struct LibraryBinding {
  LibraryBinding() = default;
  LibraryBinding(const LibraryBinding&) = delete;
  LibraryBinding& operator=(const LibraryBinding&) = delete;
  ~LibraryBinding() { UnbindResLibrary(); }
};

std::string ErrorCaption() {
  std::string caption = ResText("#setup_Caption") + Ctx.ProductName;
  return TrimControl(caption).empty() ? std::string("Setup") : caption;
}

const char* ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::Continuation: return "continuation (the run scheduled for after a restart)";
    case RunMode::Silent: return "silent";
    case RunMode::Wizard: break;
  }
  return "wizard";
}

// Every way out of the entry once the context is being prepared (an uncaught
// error included). The hidden commands the run asked for are all started
// first: their worker thread ends with the process, and the exit code is
// the log's last line.
int Exit(int code) {
  WaitForQueuedCommands();
  LogF("exit code %d", code);
  return code;
}

// The folder of the continuation command: as given, unless it carries short
// (8.3) names, which the scheduled command uses when the long form would not
// fit; the records written now keep the long one.
std::string ContinuationFolder(const std::string& given) {
  const CodePage& cp = SystemAnsi();
  const std::string folder = ExcludeTrailingBackslash(given, cp);
  const std::string longForm = ExcludeTrailingBackslash(LongPathName(folder), cp);
  if (SameText(longForm, folder, cp)) return given;
  return given.size() > folder.size() ? IncludeTrailingBackslash(longForm, cp) : longForm;
}

int Run() {
  InitSystemCodePage();
  BeginStepLog();
  LoadTimeInit();
  // The installer that holds the mutex owns the log too: nothing is written.
  Mutex single("MUTEX_OSTRASETUP");
  if (single.Existed()) return kExitNormal;

  const std::vector<std::string> args = TokenizeCommandLine(GetCommandLineA());
  // "-log" and the continuation form do not depend on an existing
  // installation, so they are known before the context is prepared, and
  // the log can tell what the preparation found.
  const ArgumentScan early = ScanArguments(args, false, SystemAnsi());
  LogF("mode: %s", ModeName(early.mode));
  LogF("command line: %s", CommandLineForLog(args).c_str());

  LibraryBinding binding;
  try {
    if (!PrepareContext(early.logFilePath, early.mode == RunMode::Continuation)) return Exit(kExitError);

    const ArgumentScan scan = ScanArguments(args, Ctx.AlreadyInstalled, SystemAnsi());
    if (scan.mode == RunMode::Continuation) {
      Ctx.SetupDir = ContinuationFolder(NormalInstallFolder(scan.setupDir, "continuation"));
      Ctx.Continuation = true;
      LogF("installation folder from the continuation command: %s", Ctx.SetupDir.c_str());
      StartInstall(nullptr);
      RunInstallSequence();
      return Exit(kExitContinuation);
    }
    Ctx.Silent = scan.silent;
    Ctx.ResultFilePath = scan.resultFilePath;
    if (scan.setupDirGiven) {
      LogF("installation folder from the \"path\" argument: %s", scan.setupDir.c_str());
      Ctx.SetupDir = NormalInstallFolder(scan.setupDir, "\"path\"");
    } else if (early.setupDirGiven) {
      LogLine("\"path\" argument ignored: the existing installation's folder is kept");
    }
    if (!Ctx.ResultFilePath.empty()) LogF("result file: %s", Ctx.ResultFilePath.c_str());
    if (Ctx.Silent) {
      StartInstall(nullptr);
      RunInstallSequence();
      return Exit(kExitNormal);
    }
    return Exit(RunWizard());
  } catch (const std::exception& e) {
    LogF("error: %s", e.what());
    MessageBoxA(nullptr, e.what(), ErrorCaption().c_str(), MB_ICONERROR | MB_OK);
    return Exit(kExitError);
  }
}

}  // namespace

}  // namespace dariza

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return dariza::Run(); }
