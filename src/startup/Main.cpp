// The program entry: load-time steps, the single-instance mutex, the
// context, the command line and the three run modes with their exit codes.
#include <windows.h>
#include <sddl.h>

#include <exception>
#include <string>
#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/AccessLists.h"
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
#include "win/System.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// "-msicodes": the exit codes of Windows Installer packages (core/ExitCodes.h).
bool g_installerCodes = false;

// The installer's mutexes get this list: an installer of another account
// sees error 5, which counts as another installer all the same.
class MutexSecurity {
 public:
  MutexSecurity() {
    ConvertStringSecurityDescriptorToSecurityDescriptorA(kMutexSddl, SDDL_REVISION_1,
                                                         reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd_.put()), nullptr);
    sa_.lpSecurityDescriptor = sd_.get();
  }
  // Null (the default list) when the descriptor could not be built.
  SECURITY_ATTRIBUTES* Get() { return sd_ ? &sa_ : nullptr; }

 private:
  LocalMemory sd_;
  SECURITY_ATTRIBUTES sa_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The private-namespace functions of Windows 6 and later, looked up: XP has
// none of them.
using CreateBoundaryDescriptorFn = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidToBoundaryFn = BOOL(WINAPI*)(HANDLE*, PSID);
using CreatePrivateNamespaceFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenPrivateNamespaceFn = HANDLE(WINAPI*)(LPVOID, LPCWSTR);

// The installers' namespace, created or, when another installer made it,
// opened; held (never closed) for the whole run. Null when this Windows has
// no private namespaces or it cannot be had; `why` says which.
HANDLE OpenInstallerNamespace(SECURITY_ATTRIBUTES* sa, std::string& why) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto createBoundary = ProcAddress<CreateBoundaryDescriptorFn>(kernel, "CreateBoundaryDescriptorW");
  auto addSid = ProcAddress<AddSidToBoundaryFn>(kernel, "AddSIDToBoundaryDescriptor");
  auto createNamespace = ProcAddress<CreatePrivateNamespaceFn>(kernel, "CreatePrivateNamespaceW");
  auto openNamespace = ProcAddress<OpenPrivateNamespaceFn>(kernel, "OpenPrivateNamespaceW");
  if (!createBoundary || !addSid || !createNamespace || !openNamespace) {
    why = "this Windows has no private namespaces";
    return nullptr;
  }
  // The boundary descriptor is not freed: the process keeps the namespace.
  HANDLE boundary = createBoundary(kNamespaceBoundary, 0);
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  if (!boundary || !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) ||
      !addSid(&boundary, admins)) {
    why = "its boundary was not made: error " + LogError(GetLastError());
    return nullptr;
  }
  HANDLE ns = createNamespace(sa, boundary, kNamespaceAlias);
  if (!ns && GetLastError() == ERROR_ALREADY_EXISTS) ns = openNamespace(boundary, kNamespaceAlias);
  if (!ns) why = "error " + LogError(GetLastError());
  return ns;
}

bool InSessionZero() {
  DWORD session = 1;
  return ProcessIdToSessionId(GetCurrentProcessId(), &session) && session == 0;
}

// Held for the whole run, released when the process ends (core/AccessLists.h
// decides). A second installer finds the name in its own session there
// already, or the installers' name across sessions, so one started in
// another session (a management agent's in session 0, another Remote
// Desktop administrator's) counts too. Across sessions that is a mutex in a
// private namespace only administrators can make (Windows 6 and later); on
// XP "Global\MUTEX_OSTRASETUP", where in session 0 the session's names are
// the global ones. A mutex under that global name that an installer did not
// make (any account may make one, with a list that keeps the administrators
// out) stops no installer of Windows 6 or later: it is noted.
class SingleInstance : InstanceCalls {
 public:
  SingleInstance() {
    const InstanceVerdict v = DecideSingleInstance(*this, InSessionZero(), ReportedWindowsMajor() >= 6);
    another_ = v.another;
    switch (v.note) {
      case InstanceVerdict::Note::kSquatter:
        note_ = "a mutex Global\\MUTEX_OSTRASETUP (or, in session 0, MUTEX_OSTRASETUP) made by another program "
                "is there; it stops nothing, installers meet in their private namespace";
        break;
      case InstanceVerdict::Note::kNoNamespace:
        note_ = "installers across sessions: no private namespace (" + why_ + "); Global\\MUTEX_OSTRASETUP instead";
        break;
      case InstanceVerdict::Note::kNone: break;
    }
  }
  bool Another() const { return another_; }
  // For the step log, once this run owns it: what the test found besides.
  const std::string& Note() const { return note_; }

 private:
  MutexAnswer Made(KernelHandle& held, HANDLE h) {
    MutexAnswer a{h != nullptr, GetLastError()};
    held.reset(h);
    return a;
  }
  MutexAnswer SessionMutex() override {
    SetLastError(0);
    return Made(local_, CreateMutexA(security_.Get(), FALSE, "MUTEX_OSTRASETUP"));
  }
  bool PrivateNamespace() override { return OpenInstallerNamespace(security_.Get(), why_) != nullptr; }
  MutexAnswer NamespacedMutex() override {
    SetLastError(0);
    const MutexAnswer a = Made(global_, CreateMutexW(security_.Get(), FALSE, kNamespacedMutex));
    if (!a.opened && a.error != ERROR_ACCESS_DENIED) why_ = "its mutex not made: error " + LogError(a.error);
    return a;
  }
  MutexAnswer GlobalMutex() override {
    SetLastError(0);
    return Made(global_, CreateMutexA(security_.Get(), FALSE, "Global\\MUTEX_OSTRASETUP"));
  }
  bool GlobalNameTaken() override {
    KernelHandle old(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\MUTEX_OSTRASETUP"));
    return old || GetLastError() == ERROR_ACCESS_DENIED;
  }

  MutexSecurity security_;
  KernelHandle local_, global_;
  bool another_ = false;
  std::string why_, note_;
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
  if (!single.Note().empty()) LogLine(single.Note());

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
