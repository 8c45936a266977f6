// Owners and the privileges an administrator takes a folder back with.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "win/Handles.h"

namespace dariza {

// SeTakeOwnershipPrivilege (open anything for its owner and access list),
// SeRestorePrivilege (write and delete whatever a list says, give any
// owner) and SeBackupPrivilege (read and list), enabled while the object
// lives and restored afterwards. An elevated administrator's token holds
// all three, disabled. What could not be enabled goes to the step log.
class TakeBackPrivileges {
 public:
  TakeBackPrivileges();
  ~TakeBackPrivileges();
  TakeBackPrivileges(const TakeBackPrivileges&) = delete;
  TakeBackPrivileges& operator=(const TakeBackPrivileges&) = delete;

 private:
  TokenHandle token_;
  bool enabled_ = false;
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[3];
  } previous_{};
};

// The owner's SID of what `h` is open on (READ_CONTROL), copied; empty when
// it cannot be read.
std::vector<BYTE> OwnerOfHandle(HANDLE h);

// Whether `owner` is SYSTEM or the administrators, or the owner this system
// records for a folder made with owner Administrators, learnt from a
// throw-away folder made in `parent` (Windows records the administrators
// themselves; a system that keeps no owners, as Wine, records its one
// account, and there no folder can be told apart by its owner).
bool IsSystemOrAdministratorOwner(const std::vector<BYTE>& owner, const std::string& parent);

}  // namespace dariza
