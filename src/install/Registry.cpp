// Registry records of the product, the access entry on its open key, and the
// configuration command that runs first after the files are written.
#include "install/Registry.h"

#include <aclapi.h>

#include <vector>

#include "win/System.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/InstallError.h"
#include "core/PermissionCommands.h"
#include "core/Text.h"
#include "core/UninstallEntry.h"
#include "install/SysHelpers.h"
#include "restext/ResUtils.h"
#include "win/SystemCodePage.h"
#include "core/ResSettings.h"

namespace dariza {

namespace {

const char* const kKaostrasKey = "SOFTWARE\\kaostras";
const char* const kOpenKey = "SOFTWARE\\OstraWatch";
const char* const kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall\\";

unsigned long RootValue(HKEY root) {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(root));
}

// The key as the log names it: "HKLM\SOFTWARE\...".
std::string KeyForLog(HKEY root, const std::string& key) {
  const char* name = root == HKEY_LOCAL_MACHINE   ? "HKLM"
                     : root == HKEY_CURRENT_USER  ? "HKCU"
                     : root == HKEY_CLASSES_ROOT  ? "HKCR"
                     : root == HKEY_USERS         ? "HKU"
                                                  : "(key)";
  return std::string(name) + "\\" + key;
}

// Removes the key's subkeys, then the key; the result of the key's own deletion.
LONG DeleteTree(HKEY root, const std::string& key) {
  {
    RegKey k;
    const LONG opened = RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, k.put());
    if (opened != ERROR_SUCCESS) return opened;
    // Always take the first subkey: the enumeration shifts as keys go.
    // A subkey that cannot be deleted ends the walk instead of looping.
    for (;;) {
      char name[256];
      DWORD len = sizeof name;
      if (RegEnumKeyExA(k.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      if (DeleteTree(k.get(), std::string(name, len)) != ERROR_SUCCESS) break;
    }
  }
  return RegDeleteKeyA(root, key.c_str());
}

}  // namespace

RegKey OpenOrCreateKey(HKEY root, const std::string& key) {
  RegKey k;
  DWORD disposition = 0;
  const LONG result = RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                      k.put(), &disposition);
  if (result != ERROR_SUCCESS) k.reset();
  LogF("registry key %s: %s%s", KeyForLog(root, key).c_str(),
       result != ERROR_SUCCESS ? "not opened, result " : disposition == REG_CREATED_NEW_KEY ? "created" : "opened",
       result != ERROR_SUCCESS ? LogError(static_cast<DWORD>(result)).c_str() : "");
  return k;
}

void SetRegString(HKEY key, const std::string& name, const std::string& data) {
  // The data is stored with its terminating zero, as REG_SZ readers expect.
  const LONG result = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>(data.size() + 1));
  LogF("registry value %s%s%s = \"%s\", result %s", name.empty() ? "(default)" : "\"", name.c_str(),
       name.empty() ? "" : "\"", data.c_str(), LogError(static_cast<DWORD>(result)).c_str());
  if (result != ERROR_SUCCESS) throw InstallError(MsgFailedToSetData(name));
}

void WriteRegString(HKEY root, const std::string& key, const std::string& name, const std::string& data) {
  if (RegKey k = OpenOrCreateKey(root, key)) SetRegString(k.get(), name, data);
}

bool DeleteKeyTree(HKEY root, const std::string& key) {
  const LONG result = DeleteTree(root, key);
  LogF("registry key %s: delete with its subkeys, result %s", KeyForLog(root, key).c_str(),
       LogError(static_cast<DWORD>(result)).c_str());
  return result == ERROR_SUCCESS;
}

void RunConfigCommand() {
  std::string cmd = ResName(settings::kConfig);
  if (cmd.empty()) {
    LogLine("configuration command: none (the text \"config\" is empty)");
    return;
  }
  ReplaceAll(cmd, "$setupdir", Ctx.SetupDir, SystemAnsi());
  RunProgram(cmd, SW_SHOW, true);
}

bool GrantRegKeyEveryone(unsigned long root, const std::string& path) {
  std::vector<wchar_t> name = Widen(RegistryObjectName(root, path));
  if (name[0] == L'\0') return false;

  // Merge into the key's own list, so the administrators and the system keep
  // what they have; the new entry is all that changes.
  const std::string object = RegistryObjectName(root, path);
  PACL oldDacl = nullptr;  // inside the descriptor
  LocalMemory sd;
  const DWORD read = GetNamedSecurityInfoW(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           &oldDacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put()));
  if (read != ERROR_SUCCESS) {
    LogF("registry key %s: access for Everyone not given, its access list not read: result %s", object.c_str(),
         LogError(read).c_str());
    return false;
  }

  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SidHandle everyone;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.put())) return false;

  // Read, write and delete; never the right to change the permissions or the
  // owner. Inherited by the subkeys that the product creates later.
  EXPLICIT_ACCESS_W ea{};
  ea.grfAccessPermissions = KEY_READ | KEY_WRITE | DELETE;
  ea.grfAccessMode = GRANT_ACCESS;
  ea.grfInheritance = CONTAINER_INHERIT_ACE;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  ea.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());

  PACL newDacl = nullptr;
  const DWORD merged = SetEntriesInAclW(1, &ea, oldDacl, &newDacl);
  const LocalMemory aclOwner(newDacl);  // freed on every way out
  if (merged != ERROR_SUCCESS) {
    LogF("registry key %s: access for Everyone not given, the access list not made: result %s", object.c_str(),
         LogError(merged).c_str());
    return false;
  }

  const DWORD result =
      SetNamedSecurityInfoW(&name[0], SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, newDacl, nullptr);
  LogF("registry key %s: access for Everyone (read, write, delete), result %s", object.c_str(),
       LogError(result).c_str());
  return result == ERROR_SUCCESS;
}

void WriteProductRecords() {
  const HKEY root = HKEY_LOCAL_MACHINE;
  // Start-up reads this record back to find an existing installation.
  WriteRegString(root, kKaostrasKey, Ctx.StoredProductName, Ctx.SetupDir);
  WriteRegString(root, std::string(kKaostrasKey) + "\\" + Ctx.StoredProductName, "puid", Ctx.ProductGuid);

  // The key is made sure to exist, then opened to every account.
  if (RegKey k = OpenOrCreateKey(root, kOpenKey)) GrantRegKeyEveryone(RootValue(root), kOpenKey);

  if (Ctx.SchoolIsTwo) {
    if (RegKey k = OpenOrCreateKey(root, kUninstallKey + Ctx.StoredProductName)) {
      const std::string publisher = ResName(settings::kPublish);
      for (const RegText& v : UninstallEntryValues(Ctx.StoredProductName, publisher, ResName(settings::kUrl),
                                                   Ctx.SetupDir, ResName(settings::kVer)))
        SetRegString(k.get(), v.name, v.data);
    }
  }
}

}  // namespace dariza
