// Creation and repair of the working folder; see WorkingFolder.h.
#include "startup/WorkingFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "core/InstallError.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// Owner Administrators; protected DACL, inherited by everything created
// inside: SYSTEM and Administrators full control, Users read and execute.
const char kFolderSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The folder's descriptor, built from kFolderSddl.
class SecurityDescriptor {
 public:
  SecurityDescriptor() {
    ConvertStringSecurityDescriptorToSecurityDescriptorA(kFolderSddl, SDDL_REVISION_1,
                                                         reinterpret_cast<PSECURITY_DESCRIPTOR*>(mem_.put()), nullptr);
  }
  PSECURITY_DESCRIPTOR Get() const { return mem_.get(); }
  PACL Dacl() const {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!Get() || !GetSecurityDescriptorDacl(Get(), &present, &dacl, &defaulted) || !present) return nullptr;
    return dacl;
  }

 private:
  LocalMemory mem_;
};

// The owner's SID of `path`, copied; empty when it cannot be read.
std::vector<BYTE> OwnerOf(const std::string& path) {
  PSID owner = nullptr;
  LocalMemory sd;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                            nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS ||
      !owner || !IsValidSid(owner))
    return {};
  const auto* bytes = static_cast<const BYTE*>(owner);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(owner));
}

bool CreateSecured(const std::string& path);

// The owner this system records for a folder made with owner Administrators,
// learnt from a throw-away folder beside the working folder. Windows records
// Administrators itself, so this adds nothing there; a system that keeps no
// owners (Wine reports its one account for every file) records that account,
// and on such a system no folder can be told apart by its owner.
std::vector<BYTE> RecordedAdministratorOwner(const std::string& parent) {
  const std::string probe = parent + "\\dariza-owner-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount());
  if (!CreateSecured(probe)) return {};
  std::vector<BYTE> sid = OwnerOf(probe);
  RemoveDirectoryA(probe.c_str());
  return sid;
}

bool OwnedBySystemOrAdministrators(const std::string& path, const std::string& parent) {
  std::vector<BYTE> owner = OwnerOf(path);
  if (owner.empty()) return false;
  PSID sid = owner.data();
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  std::vector<BYTE> recorded = RecordedAdministratorOwner(parent);
  return !recorded.empty() && EqualSid(sid, recorded.data());
}

// Removes a folder and everything in it. A reparse point is removed as a
// link and never entered, so removal cannot reach outside the folder.
bool RemoveTree(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND ||
                                                GetLastError() == ERROR_PATH_NOT_FOUND;
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL |
                                       (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)));
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileA(path.c_str()) != 0;
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAA fd;
    FindHandle find(FindFirstFileA((path + "\\*").c_str(), &fd));
    if (find) {
      do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        RemoveTree(path + "\\" + name);
      } while (FindNextFileA(find.get(), &fd));
    }
  }
  return RemoveDirectoryA(path.c_str()) != 0;
}

bool CreateSecured(const std::string& path) {
  SecurityDescriptor sd;
  if (!sd.Get()) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.Get(), FALSE};
  return CreateDirectoryA(path.c_str(), &sa) != 0;
}

bool ResetAccessList(const std::string& path) {
  SecurityDescriptor sd;
  PACL dacl = sd.Dacl();
  if (!dacl) return false;
  std::string p = path;
  return SetNamedSecurityInfoA(&p[0], SE_FILE_OBJECT,
                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               dacl, nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool SecureFolder(const std::string& path) {
  const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(path, SystemAnsi()), SystemAnsi());
  if (!parent.empty() && !DirectoryExists(parent) && !ForceDirectories(parent)) return false;

  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    // A folder someone else made, or a link to elsewhere, may hold or lead to
    // files an ordinary user controls: it is replaced, never trusted.
    bool trusted = (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT) &&
                   OwnedBySystemOrAdministrators(path, parent) && ResetAccessList(path);
    if (trusted) return true;
    if (!RemoveTree(path)) return false;
  }
  // CreateDirectory fails when anything holds the name, so a folder it makes
  // is this run's own, made with the descriptor above.
  return CreateSecured(path);
}

std::string PrepareWorkingFolder(const std::string& windowsDir) {
  const std::string work = windowsDir + "\\temp\\dariza";
  if (SecureFolder(work)) return work;
  // The usual folder is held by something that cannot be removed (a link
  // Wine will not delete, a file in use). An ordinary folder such as "temp"
  // itself would let any account plant the library this run then loads, so
  // only a fresh folder of this run's own making will do.
  for (int i = 1; i <= 32; ++i) {
    const std::string fresh = work + "-" + std::to_string(i);
    if (CreateSecured(fresh)) return fresh;
  }
  throw InstallError(MsgCannotCreateFile(work));
}

}  // namespace dariza
