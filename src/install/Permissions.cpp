// The Everyone account, the permission grants, the low integrity level of the
// product's data files, and the COM server's self-registration.
#include "install/Permissions.h"

#include <windows.h>

#include <vector>

#include "win/Handles.h"
#include "win/System.h"
#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "context/StepLog.h"
#include "core/PermissionCommands.h"
#include "install/CommandQueue.h"

namespace dariza {

namespace {

Module LoadProductLibrary(const std::string& path) { return LoadLibraryByPath(path); }

// Loads OstraObj.dll from the installation folder and calls one of its
// self-registration entry points; its result does not matter here.
void CallComEntry(const char* entry) {
  const std::string path = Ctx.SetupDir + "\\OstraObj.dll";
  Module lib = LoadProductLibrary(path);
  if (!lib) {
    LogF("COM library %s: not loaded, %s not called", path.c_str(), entry);
    return;
  }
  using EntryFn = HRESULT(STDAPICALLTYPE*)();
  auto fn = lib.Proc<EntryFn>(entry);
  if (!fn) {
    LogF("COM library %s: has no %s", path.c_str(), entry);
    return;
  }
  const HRESULT hr = fn();
  LogF("COM library %s: %s, result %s", path.c_str(), entry, LogError(static_cast<unsigned long>(hr)).c_str());
}

}  // namespace

bool GetEveryoneAccount(std::string& account, std::string& domain) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SidHandle sid;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, sid.put())) return false;
  DWORD nameLen = 0, domainLen = 0;
  SID_NAME_USE use;
  LookupAccountSidA(nullptr, sid.get(), nullptr, &nameLen, nullptr, &domainLen, &use);
  if (nameLen == 0 || domainLen == 0) return false;
  std::vector<char> name(nameLen + 1, '\0'), dom(domainLen + 1, '\0');
  if (!LookupAccountSidA(nullptr, sid.get(), name.data(), &nameLen, dom.data(), &domainLen, &use)) return false;
  account = name.data();  // cut at the first zero
  domain = dom.data();
  return true;
}

void GrantEveryoneChange(const std::string& path) {
  QueueHiddenCommand(GrantCommand(SystemDir(), path, Ctx.EveryoneAccount));
}

void GrantProductPermissions() {
  // Only loaded and released again: the library does its work on loading.
  const std::string library = Ctx.SetupDir + "\\OstraR.dll";
  const bool loaded = static_cast<bool>(LoadProductLibrary(library));
  LogF("library %s: %s", library.c_str(), loaded ? "loaded and freed" : "not loaded");
  GrantEveryoneChange(Ctx.SetupDir);
  GrantEveryoneChange(Ctx.EleatheBmpPath);
  GrantEveryoneChange(Ctx.RetafteBmpPath);
}

void SetLowIntegrity() {
  if (!IsWindowsVersion6()) {
    LogLine("low integrity level: not set, Windows reports a major version other than 6");
    return;
  }
  const std::string systemDir = SystemDir();
  for (const std::string& file : LowIntegrityFiles())
    QueueHiddenCommand(IntegrityCommand(systemDir, Ctx.SetupDir, file));
}

void RegisterComObject() { CallComEntry("DllRegisterServer"); }

void UnregisterComObject() {
  CallComEntry("DllUnregisterServer");
  // Gives the unregistered server time to let go before the service goes.
  Sleep(500);
}

}  // namespace dariza
