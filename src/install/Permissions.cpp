// The Everyone account, the permission grants, the low integrity level of the
// product's data files, and the COM server's self-registration.
#include "install/Permissions.h"

#include <windows.h>

#include <vector>

#include "win/Handles.h"
#include "win/System.h"
#include "win/SystemCodePage.h"
#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "context/StepLog.h"
#include "core/Archive.h"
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

// The target paths of the payload, as the extraction resolved them.
std::vector<std::string> PayloadTargets() {
  std::vector<std::string> targets;
  for (const ArchiveEntry& e : DecodeDirectory(Ctx.Directory))
    targets.push_back(ResolveTargetName(e.name, Ctx.WindowsDir, Ctx.SetupDir, SystemAnsi()));
  return targets;
}

// The reason a file that exists already is not granted, or empty: only an
// ordinary file of its own, never a link or a file with other names, whose
// grant would reach some other file.
std::string NotOwnFile(const std::string& path) {
  KernelHandle h(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                             nullptr));
  if (!h) return "not opened: error " + LogError(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(h.get(), &info))
    return "not a file on a disk";
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return "a folder or a link";
  if (info.nNumberOfLinks > 1) return "a file with other names (hard links)";
  return std::string();
}

// A data file the product writes later: made empty when it is missing (a
// file that is there is never opened for writing), then granted on its own.
void PrepareDataFile(const std::string& path) {
  YieldLogFile(path);
  KernelHandle made(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD err = made ? 0 : GetLastError();
  made.reset();
  if (err != 0 && err != ERROR_FILE_EXISTS) {
    LogF("data file %s: not made, error %s; no grant", path.c_str(), LogError(err).c_str());
    return;
  }
  const std::string notOwn = err == 0 ? std::string() : NotOwnFile(path);
  if (!notOwn.empty()) {
    LogF("data file %s: there already, %s; no grant", path.c_str(), notOwn.c_str());
    return;
  }
  LogF("data file %s: %s; change access for Everyone", path.c_str(), err == 0 ? "made empty" : "there already");
  GrantEveryoneChange(path);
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

void GrantPayloadFile(const std::string& path, ImageProbe::Verdict verdict) {
  const GrantChoice choice = PayloadFileGrant(verdict, Ctx.UnsafeGrants);
  LogF("file %s: %s", path.c_str(), choice.why.c_str());
  if (choice.grant) GrantEveryoneChange(path);
}

void GrantProductPermissions() {
  // Only loaded and released again: the library does its work on loading.
  const std::string library = Ctx.SetupDir + "\\OstraR.dll";
  const bool loaded = static_cast<bool>(LoadProductLibrary(library));
  LogF("library %s: %s", library.c_str(), loaded ? "loaded and freed" : "not loaded");
  if (Ctx.UnsafeGrants) {
    LogF("installation folder %s: change access for Everyone, inherited by its files, because unsafegrants=1",
         Ctx.SetupDir.c_str());
    GrantEveryoneChange(Ctx.SetupDir);
  } else {
    LogF("installation folder %s: no grant, so no user can place a file in it; the data files the product writes "
         "later are made here and granted one by one",
         Ctx.SetupDir.c_str());
    for (const std::string& file : LaterDataFiles(PayloadTargets(), Ctx.SetupDir, SystemAnsi()))
      PrepareDataFile(Ctx.SetupDir + "\\" + file);
  }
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
