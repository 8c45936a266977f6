// Resolving the installation folder to its normal form.
#include "install/InstallFolder.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "context/StepLog.h"
#include "core/AccessLists.h"
#include "core/FolderForm.h"
#include "core/InstallError.h"
#include "core/WinPath.h"
#include "install/Ownership.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// GetFullPathNameA's result, or empty when it fails.
std::string FullPathName(const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  if (n >= buf.size()) {  // the size needed, terminating zero included
    buf.resize(n + 1);
    n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
  }
  return n > 0 && n < buf.size() ? std::string(buf.data(), n) : std::string();
}

// The folder's descriptor: the administrators as owner, kInstallFolderSddl.
LocalMemory FolderDescriptor() {
  LocalMemory sd;
  const std::string sddl = std::string("O:BA") + kInstallFolderSddl;
  ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                       reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put()), nullptr);
  return sd;
}

[[noreturn]] void Refuse(const std::string& folder, const std::string& why) {
  LogF("installation folder %s: %s; nothing is written into it", folder.c_str(), why.c_str());
  throw InstallError(MsgCannotCreateFile(folder));
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

void SecureInstallFolder(const std::string& folder) {
  LocalMemory sd = FolderDescriptor();
  if (!sd) Refuse(folder, "its access list not built: error " + LogError(GetLastError()));
  const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(folder, SystemAnsi()), SystemAnsi());
  if (!parent.empty() && !DirectoryExists(parent)) ForceDirectories(parent);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  if (CreateDirectoryA(folder.c_str(), &sa)) {
    LogF("installation folder %s: made with its own access list (%s)", folder.c_str(), kInstallFolderSddl);
    return;
  }
  const DWORD made = GetLastError();
  if (made != ERROR_ALREADY_EXISTS) Refuse(folder, "not made: error " + LogError(made));

  TakeBackPrivileges privileges;
  const DWORD access = READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES;
  // Opened as itself: a link is looked at, not followed.
  KernelHandle h(CreateFileA(folder.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.get(), &info)) Refuse(folder, "not opened: error " + LogError(GetLastError()));
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Refuse(folder, "a file holds its name");
  // What the name says counts too: a system that opens a link's target in
  // spite of FILE_FLAG_OPEN_REPARSE_POINT (Wine with a host symlink) shows
  // the link only there.
  const DWORD byName = GetFileAttributesA(folder.c_str());
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                    (byName != INVALID_FILE_ATTRIBUTES && (byName & FILE_ATTRIBUTE_REPARSE_POINT));
  if (link) {
    // A link (a junction, a mounted folder) leads wherever its maker chose:
    // one an ordinary account made may lead into a folder that account
    // writes, or to one it wants the installer to change.
    if (!IsSystemOrAdministratorOwner(OwnerOfHandle(h.get()), parent))
      Refuse(folder, "a link made by an account that is neither SYSTEM nor the administrators");
    h.reset(CreateFileA(folder.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr));
    if (!h) Refuse(folder, "the folder its link leads to not opened: error " + LogError(GetLastError()));
    LogF("installation folder %s: a link of the administrators', its folder used", folder.c_str());
  }
  // On the handle, not by name: no descendant's list is rewritten (the
  // payload's files get it as they are written anew).
  if (!SetKernelObjectSecurity(h.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.get()))
    Refuse(folder, "its owner and access list not set: error " + LogError(GetLastError()));
  LogF("installation folder %s: there already; owner the administrators, its own access list (%s), "
       "what it carried before replaced",
       folder.c_str(), kInstallFolderSddl);
}

std::string NormalInstallFolder(const std::string& folder, const char* source) {
  const std::string request = FullPathRequest(folder, SystemAnsi());
  if (request.empty()) return folder;
  std::string full = FullPathName(request);
  if (full.empty()) {
    LogF("installation folder %s (%s): no full path, error %s; taken as %s", folder.c_str(), source,
         LogError(GetLastError()).c_str(), request.c_str());
    full = request;
  } else if (!AcceptFullPath(request, full, SystemAnsi())) {
    LogF("installation folder %s (%s): the full path %s is not taken; taken as %s", folder.c_str(), source,
         full.c_str(), request.c_str());
    full = request;
  }
  if (full != folder) LogF("installation folder %s (%s) in its normal form: %s", folder.c_str(), source, full.c_str());
  return full;
}

}  // namespace dariza
