// Driver services and the product's own service: creation, start, safe-boot
// registration, the notification, and their removal on the restart path.
#include "install/Services.h"

#include <exception>
#include <vector>

#include "win/Handles.h"
#include "win/Messages.h"
#include "win/System.h"
#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "context/StepLog.h"
#include "core/ServiceCommands.h"
#include "install/Registry.h"
#include "install/SysHelpers.h"

namespace dariza {

namespace {

const char* const kMainService = "kaOstrasService";
const char* const kSafeBootMinimal = "SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\kaOstrasService";
const char* const kSafeBootNetwork = "SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\kaOstrasService";
const DWORD kNotifyControl = 134;
// The product's service and the service manager are outside our control;
// neither wait may hold the installation up for longer than this.
const DWORD kWaitLimitMs = 30000;
const DWORD kNotifyPauseMs = 100;

// Windows' answer to the call just made, "0 (...)" or "1073 (...)", read
// before anything else can change it.
std::string LastResult(bool ok) { return LogError(ok ? 0 : GetLastError()); }

ServiceHandle OpenManager(DWORD access) {
  ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, access));
  if (!manager) LogF("service manager not opened: error %s", LogError(GetLastError()).c_str());
  return manager;
}

ServiceHandle OpenNamedService(SC_HANDLE manager, const std::string& name, DWORD access) {
  if (!manager) return ServiceHandle();
  ServiceHandle service(OpenServiceA(manager, name.c_str(), access));
  if (!service) LogF("service %s: not opened, error %s", name.c_str(), LogError(GetLastError()).c_str());
  return service;
}

const char* StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    case 0: return "none reported";
    default: return "unknown";
  }
}

void StartMainService() {
  ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
  ServiceHandle service = OpenNamedService(manager.get(), kMainService, SERVICE_ALL_ACCESS);
  if (!service) return;
  const bool started = StartServiceA(service.get(), 0, nullptr) != 0;
  LogF("service %s: start, result %s", kMainService, LastResult(started).c_str());
}

// Elapsed time by unsigned difference, so a wrap of the tick count is harmless.
bool TimeLeft(DWORD start) { return GetTickCount() - start < kWaitLimitMs; }

}  // namespace

bool CreateDriverService(SC_HANDLE manager, const std::string& name, const std::string& imagePath) {
  if (!manager) return false;
  ServiceHandle service(CreateServiceA(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       imagePath.c_str(), "System Reserved", nullptr, nullptr, nullptr, nullptr));
  LogF("service %s: create (kernel driver, automatic start, group System Reserved, %s), result %s", name.c_str(),
       imagePath.c_str(), LastResult(static_cast<bool>(service)).c_str());
  return static_cast<bool>(service);
}

bool StartServiceByName(SC_HANDLE manager, const std::string& name, unsigned long* error) {
  ServiceHandle service = OpenNamedService(manager, name, SERVICE_ALL_ACCESS);
  if (!service) return false;
  const bool started = StartServiceA(service.get(), 0, nullptr) != 0;
  const DWORD err = started ? 0 : GetLastError();
  if (error) *error = err;
  LogF("service %s: start, result %s", name.c_str(), LogError(err).c_str());
  return started || err == ERROR_SERVICE_ALREADY_RUNNING || err == ERROR_SERVICE_DISABLED;
}

bool DeleteServiceByName(SC_HANDLE manager, const std::string& name) {
  ServiceHandle service = OpenNamedService(manager, name, SERVICE_ALL_ACCESS);
  if (!service) return false;
  const bool deleted = DeleteService(service.get()) != 0;
  LogF("service %s: delete, result %s", name.c_str(), LastResult(deleted).c_str());
  return deleted;
}

void InstallDriverService(const std::string& name, const std::string& imagePath) {
  ServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS);
  // An existing service keeps its configuration; the start is tried anyway.
  CreateDriverService(manager.get(), name, imagePath);
  DWORD err = 0;
  // The run goes on and may end with 0: the administrator reads here, on a
  // line of its own, that the driver is in place but not running, and why.
  StartServiceByName(manager.get(), name, &err);
  if (err != 0 && err != ERROR_SERVICE_ALREADY_RUNNING) {
    const char* hint = DriverStartHint(err);
    LogF("driver %s: created but not started, error %lu%s%s", name.c_str(), err, *hint ? ": " : "", hint);
  }
}

void RemoveDriverService(const std::string& name) {
  ServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS);
  DeleteServiceByName(manager.get(), name);
}

bool StopAndDeleteService(const std::string& name) {
  ServiceHandle manager = OpenManager(SC_MANAGER_ALL_ACCESS);
  ServiceHandle service = OpenNamedService(manager.get(), name, SERVICE_ALL_ACCESS);
  if (!service) return false;
  SERVICE_STATUS status{};
  const bool stopping = ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != 0;
  LogF("service %s: control 1 (stop), result %s", name.c_str(), LastResult(stopping).c_str());
  if (!stopping) return false;
  Sleep(1000);
  const DWORD start = GetTickCount();
  for (;;) {
    if (!QueryServiceStatus(service.get(), &status)) break;
    ProcessPendingMessages();
    if (status.dwCurrentState != SERVICE_STOP_PENDING || !TimeLeft(start)) break;
    Sleep(1000);
  }
  LogF("service %s: state %s after the stop request", name.c_str(), StateName(status.dwCurrentState));
  if (status.dwCurrentState != SERVICE_STOPPED) return false;
  const bool deleted = DeleteService(service.get()) != 0;
  LogF("service %s: delete, result %s", name.c_str(), LastResult(deleted).c_str());
  return deleted;
}

bool IsWin64() {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  Module loaded;
  if (!kernel) {
    loaded = LoadLibraryByPath(SystemDir() + "\\kernel32.dll");
    kernel = loaded.get();
  }
  if (!kernel) return false;
  using IsWow64Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  using NativeInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  auto isWow64 = ProcAddress<IsWow64Fn>(kernel, "IsWow64Process");
  auto nativeInfo = ProcAddress<NativeInfoFn>(kernel, "GetNativeSystemInfo");
  if (!isWow64) return false;
  BOOL wow = FALSE;
  if (!isWow64(GetCurrentProcess(), &wow) || !wow || !nativeInfo) return false;
  SYSTEM_INFO si{};
  nativeInfo(&si);
  return si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

int32_t RunAndGetExitCode(const std::string& cmdline, WORD showMode) {
  KernelHandle process = StartProgram(cmdline, showMode);
  if (!process) return -1;
  // Window messages are handled between waits: a program that sends a
  // message to every top-level window would otherwise wait on the wizard
  // while the wizard waits on it. The wizard's buttons and Close command are
  // disabled by then, so nothing re-enters.
  WaitForProgram(process.get(), cmdline);
  DWORD code = static_cast<DWORD>(-1);
  if (!GetExitCodeProcess(process.get(), &code)) return -1;
  return static_cast<int32_t>(code);
}

void InstallDrivers() {
  const std::string& dir = Ctx.SetupDir;
  const bool win64 = IsWin64();
  LogF("drivers for %s Windows, %s", win64 ? "64-bit" : "32-bit",
       IsWindowsVersion6() ? "major version 6: with ostNokl" : "major version other than 6: without ostNokl");
  if (win64) {
    InstallDriverService("ostFS", dir + "\\ostfs64.sys");
    if (IsWindowsVersion6()) InstallDriverService("ostNokl", dir + "\\ostnokl64.sys");
  } else {
    InstallDriverService("ostdrv", dir + "\\ostdrv.sys");
    InstallDriverService("ostFS", dir + "\\ostfs.sys");
    if (IsWindowsVersion6()) InstallDriverService("ostNokl", dir + "\\ostnokl.sys");
  }
}

void InstallMainService() {
  // Nothing in this step may stop the installation.
  try {
    // The sequence made SetupDir the current folder; the program inherits it.
    if (RunAndGetExitCode(ServiceInstallCommand(Ctx.SetupDir), SW_HIDE) == -1) {
      LogLine("service program not started or ended with -1: the service is not started");
      return;
    }
    StartMainService();
    WriteRegString(HKEY_LOCAL_MACHINE, kSafeBootMinimal, "", "Service");
    WriteRegString(HKEY_LOCAL_MACHINE, kSafeBootNetwork, "", "Service");
  } catch (const std::exception& e) {
    LogF("service step ended: %s", e.what());
  } catch (...) {
    LogLine("service step ended by an error");
  }
}

namespace {

// One ControlService call, made on a thread of its own: the service
// manager holds the caller until the service's handler has answered (up to
// 30 s), and the wizard's thread must go on answering window messages
// meanwhile, or Windows shows it as not responding. Allocated, since a call
// that outlasts the wait is left to finish on its own.
struct ControlCall {
  SC_HANDLE service = nullptr;
  DWORD code = 0;
  SERVICE_STATUS status{};
  bool sent = false;
  DWORD error = 0;
};

DWORD WINAPI ControlThread(void* param) {
  auto* call = static_cast<ControlCall*>(param);
  call->sent = ControlService(call->service, call->code, &call->status) != 0;
  call->error = call->sent ? 0 : GetLastError();
  return 0;
}

// The call's answer, or false when it gave none within `ms`; the call then
// keeps `*call` (and its service handle) for itself.
bool ControlHandlingMessages(ControlCall* call, DWORD ms) {
  KernelHandle thread(CreateThread(nullptr, 0, ControlThread, call, 0, nullptr));
  if (!thread) {
    ControlThread(call);  // no thread to be had: the call is made here
    return true;
  }
  return WaitHandlingMessages(thread.get(), ms);
}

}  // namespace

void NotifyMainService() {
  ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT);
  ServiceHandle service = OpenNamedService(manager.get(), kMainService, SERVICE_USER_DEFINED_CONTROL);
  if (!service) return;
  // Repeated while the service is still starting. A call that reports no
  // state (zero) ends the loop, as does the time limit. Window messages are
  // handled throughout: during each call and in the pauses between calls.
  const DWORD start = GetTickCount();
  int calls = 0;
  DWORD lastErr = 0, lastState = static_cast<DWORD>(-1);
  for (;;) {
    auto* call = new ControlCall;
    call->service = service.get();
    call->code = kNotifyControl;
    // Each call may take what is left of the limit, and a second at least.
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < kWaitLimitMs ? kWaitLimitMs - elapsed : 0;
    if (!ControlHandlingMessages(call, left > 1000 ? left : 1000)) {
      LogF("service %s: control %lu not answered within %lu ms; left to finish on its own", kMainService,
           kNotifyControl, static_cast<unsigned long>(kWaitLimitMs));
      // The call still uses the service handle, the manager's and its record.
      service.release();
      manager.release();
      return;
    }
    const SERVICE_STATUS status = call->status;
    const DWORD err = call->error;
    delete call;
    ++calls;
    // Repeats are logged only when the answer changes.
    if (err != lastErr || status.dwCurrentState != lastState || calls == 1)
      LogF("service %s: control %lu, result %s, state %s", kMainService, kNotifyControl, LogError(err).c_str(),
           StateName(status.dwCurrentState));
    lastErr = err;
    lastState = status.dwCurrentState;
    if (status.dwCurrentState != SERVICE_START_PENDING || !TimeLeft(start)) break;
    WaitHandlingMessages(nullptr, kNotifyPauseMs);
  }
  LogF("service %s: control %lu sent %d time(s)", kMainService, kNotifyControl, calls);
}

void RemoveMainService() {
  try {
    StopAndDeleteService(kMainService);
  } catch (...) {
    LogLine("service stop ended by an error");
  }
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kSafeBootMinimal);
  DeleteKeyTree(HKEY_LOCAL_MACHINE, kSafeBootNetwork);
}

}  // namespace dariza
