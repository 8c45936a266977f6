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
#include "core/ExitCodes.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "install/CommandQueue.h"
#include "install/InstallFolder.h"
#include "restext/ResUtils.h"
#include "sequence/InstallSequence.h"
#include "startup/PrepareContext.h"
#include "startup/Session.h"
#include "wizard/Wizard.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// "-msicodes": the exit codes of Windows Installer packages (core/ExitCodes.h).
bool g_installerCodes = false;

bool InSessionZero() {
  DWORD session = 1;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

// Held for the whole run, released when the process ends. A second installer
// finds the name in its own session there already, or the same name in the
// global namespace, so one started in another session (a management agent's
// in session 0, another Remote Desktop administrator's) counts too. In
// session 0 the session's names are the global ones: there the one name is
// both.
class SingleInstance {
 public:
  SingleInstance() {
    SetLastError(0);
    local_.reset(CreateMutexA(nullptr, FALSE, "MUTEX_OSTRASETUP"));
    another_ = GetLastError() == ERROR_ALREADY_EXISTS;
    if (another_ || InSessionZero()) return;
    SetLastError(0);
    global_.reset(CreateMutexA(nullptr, FALSE, "Global\\MUTEX_OSTRASETUP"));
    const DWORD err = GetLastError();
    // Made by an installer of another account, whose access list keeps this one out: there all the same.
    another_ = err == ERROR_ALREADY_EXISTS || (!global_ && err == ERROR_ACCESS_DENIED);
  }
  bool Another() const { return another_; }

 private:
  KernelHandle local_, global_;
  bool another_ = false;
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
int Exit(RunEnd end) {
  WaitForQueuedCommands();
  const int code = ExitCodeFor(end, g_installerCodes);
  LogF("exit code %d", code);
  return code;
}

// An error box nobody can see waits for ever for its click, and the agent
// that started the run for its exit code: shown only where someone can see it.
void ShowError(const char* text) {
  const SessionView view = SessionShowsWindows();
  if (view.visible)
    // The caption is the package's (its page), the error the installer's
    // own, its paths in the system's page.
    MessageBoxW(nullptr, AnsiToWide(text).c_str(), PackageToWide(ErrorCaption()).c_str(), MB_ICONERROR | MB_OK);
  else
    LogF("error box not shown: no one can see this session's windows, %s", view.why.c_str());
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
  const std::vector<std::string> args = TokenizeCommandLine(GetCommandLineA());
  // "-log", "-msicodes" and the continuation form do not depend on an
  // existing installation, so they are known before the context is
  // prepared, and the log can tell what the preparation found.
  const ArgumentScan early = ScanArguments(args, false, SystemAnsi());
  g_installerCodes = early.installerCodes;
  // The installer that holds the mutex owns the log too: nothing is written.
  SingleInstance single;
  if (single.Another()) return ExitCodeFor(RunEnd::SecondInstaller, g_installerCodes);

  LogF("mode: %s", ModeName(early.mode));
  LogF("command line: %s", CommandLineForLog(args).c_str());
  if (g_installerCodes) LogLine("exit codes: those of Windows Installer packages (-msicodes)");

  LibraryBinding binding;
  try {
    if (!PrepareContext(early.logFilePath, early.mode == RunMode::Continuation)) return Exit(RunEnd::Failed);

    const ArgumentScan scan = ScanArguments(args, Ctx.AlreadyInstalled, SystemAnsi());
    if (scan.mode == RunMode::Continuation) {
      Ctx.SetupDir = ContinuationFolder(NormalInstallFolder(scan.setupDir, "continuation"));
      Ctx.Mode = RunMode::Continuation;
      LogF("installation folder from the continuation command: %s", Ctx.SetupDir.c_str());
      StartInstall(nullptr);
      RunInstallSequence();
      return Exit(RunEnd::Continuation);
    }
    Ctx.Mode = scan.silent ? RunMode::Silent : RunMode::Wizard;
    Ctx.ResultFilePath = scan.resultFilePath;
    if (scan.setupDirGiven) {
      LogF("installation folder from the \"path\" argument: %s", scan.setupDir.c_str());
      Ctx.SetupDir = NormalInstallFolder(scan.setupDir, "\"path\"");
    } else if (early.setupDirGiven) {
      LogLine("\"path\" argument ignored: the existing installation's folder is kept");
    }
    if (!Ctx.ResultFilePath.empty()) LogF("result file: %s", Ctx.ResultFilePath.c_str());
    if (Ctx.Mode == RunMode::Silent) {
      StartInstall(nullptr);
      RunInstallSequence();
      return Exit(Ctx.WriteFailed ? RunEnd::RestartNeeded : RunEnd::Completed);
    }
    // A wizard nobody can see would wait for ever; the run fails instead.
    const SessionView view = SessionShowsWindows();
    if (!view.visible) {
      LogF("wizard not started: no one can see this session's windows, %s; nothing is installed "
           "(an unattended installation takes -s)",
           view.why.c_str());
      return Exit(RunEnd::Failed);
    }
    return Exit(RunWizard());
  } catch (const std::exception& e) {
    LogF("error: %s", e.what());
    ShowError(e.what());
    return Exit(RunEnd::Failed);
  }
}

}  // namespace

}  // namespace dariza

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return dariza::Run(); }
