// Owners and take-back privileges; see Ownership.h.
#include "install/Ownership.h"

#include <aclapi.h>
#include <sddl.h>

#include "context/StepLog.h"

namespace dariza {

TakeBackPrivileges::TakeBackPrivileges() {
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) return;
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[3];
  } wanted{};
  const char* const names[] = {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME};
  for (const char* name : names) {
    if (!LookupPrivilegeValueA(nullptr, name, &wanted.privileges[wanted.count].Luid)) continue;
    wanted.privileges[wanted.count++].Attributes = SE_PRIVILEGE_ENABLED;
  }
  DWORD size = sizeof previous_;
  enabled_ = AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted), sizeof previous_,
                                   reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), &size) != 0;
  const DWORD error = GetLastError();
  if (!enabled_ || error == ERROR_NOT_ALL_ASSIGNED)
    LogF("privileges to take a folder back not all held: error %s",
         LogError(enabled_ ? error : GetLastError()).c_str());
}

TakeBackPrivileges::~TakeBackPrivileges() {
  if (enabled_)
    AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0, nullptr, nullptr);
}

std::vector<BYTE> OwnerOfHandle(HANDLE h) {
  PSID owner = nullptr;
  LocalMemory sd;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS ||
      !owner || !IsValidSid(owner))
    return {};
  const auto* bytes = static_cast<const BYTE*>(owner);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(owner));
}

namespace {

std::vector<BYTE> RecordedAdministratorOwner(const std::string& parent) {
  const std::string probe = parent + "\\dariza-owner-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount());
  LocalMemory sd;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                            reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put()), nullptr))
    return {};
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  if (!CreateDirectoryA(probe.c_str(), &sa)) return {};
  std::vector<BYTE> owner;
  {
    KernelHandle h(CreateFileA(probe.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                               nullptr));
    if (h) owner = OwnerOfHandle(h.get());
  }
  RemoveDirectoryA(probe.c_str());
  return owner;
}

}  // namespace

bool IsSystemOrAdministratorOwner(const std::vector<BYTE>& owner, const std::string& parent) {
  if (owner.empty()) return false;
  PSID sid = const_cast<BYTE*>(owner.data());
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  std::vector<BYTE> recorded = RecordedAdministratorOwner(parent);
  return !recorded.empty() && EqualSid(sid, recorded.data());
}

}  // namespace dariza
