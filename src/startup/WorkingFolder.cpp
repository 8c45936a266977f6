// Creation and repair of the working folder; see WorkingFolder.h.
#include "startup/WorkingFolder.h"

#include <windows.h>
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/System.h"
#include "context/StepLog.h"
#include "core/InstallError.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "core/WorkingFolderRules.h"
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
  PSID Owner() const {
    BOOL defaulted = FALSE;
    PSID owner = nullptr;
    if (!Get() || !GetSecurityDescriptorOwner(Get(), &owner, &defaulted)) return nullptr;
    return owner;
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

// A link in the working folder's place goes as a link: it is never entered,
// followed or given another owner or access list.
bool RemoveLink(const std::string& path, DWORD attrs) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL | (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)));
  const bool removed = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(path.c_str()) != 0
                                                          : DeleteFileA(path.c_str()) != 0;
  if (!removed) LogF("link %s in the working folder's place not removed: error %s", path.c_str(),
                     LogError(GetLastError()).c_str());
  return removed;
}

// The privileges an administrator takes back a user's folder with, enabled
// while it is done and restored afterwards: opening anything for its owner
// and access list (SeTakeOwnershipPrivilege), for writing and deleting
// whatever its access list says and with any owner (SeRestorePrivilege),
// for reading and listing (SeBackupPrivilege). An elevated administrator's
// token holds all three, disabled.
class ReclaimPrivileges {
 public:
  ReclaimPrivileges() {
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
      LogF("privileges to take the working folder back not all held: error %s",
           LogError(enabled_ ? error : GetLastError()).c_str());
  }
  ~ReclaimPrivileges() {
    if (enabled_) AdjustTokenPrivileges(token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&previous_), 0,
                                        nullptr, nullptr);
  }
  ReclaimPrivileges(const ReclaimPrivileges&) = delete;
  ReclaimPrivileges& operator=(const ReclaimPrivileges&) = delete;

 private:
  TokenHandle token_;
  bool enabled_ = false;
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[3];
  } previous_{};
};

// A path in UTF-16 ended by a zero, as the W functions take it (not a
// std::wstring, whose library code would add 35 KB to the image).
using WidePath = std::vector<wchar_t>;

WidePath Child(const WidePath& folder, const wchar_t* name, size_t length) {
  WidePath child(folder.begin(), folder.end() - 1);
  child.push_back(L'\\');
  child.insert(child.end(), name, name + length);
  child.push_back(L'\0');
  return child;
}

bool IsDotEntry(const wchar_t* name, size_t length) {
  return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

// For the step log.
std::string Narrow(const WidePath& w) {
  const int n = WideCharToMultiByte(CP_ACP, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? size_t(n) : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w.data(), -1, &s[0], n, nullptr, nullptr);
  s.resize(s.size() - 1);
  return s;
}

bool TakeBack(const WidePath& path, const SecurityDescriptor& sd, int depth);

// The handle-based listing and deleting of Windows Vista and later, which the
// XP-level headers do not declare: their classes and records as the
// Windows SDK defines them, the functions looked up at run time. Without
// them (Windows XP) a folder someone else made is not taken back, and the
// run uses a fresh folder of its own (PrepareWorkingFolder).
enum HandleInfoClass { kFileBasicInfo = 0, kFileDispositionInfo = 4, kFileFullDirectoryInfo = 14,
                       kFileFullDirectoryRestartInfo = 15 };
struct FileBasicInfoRecord {
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
  DWORD FileAttributes;
};
struct FileDispositionInfoRecord {
  BOOLEAN DeleteFile;
};
struct FileFullDirInfoRecord {
  ULONG NextEntryOffset, FileIndex;
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
  ULONG FileAttributes, FileNameLength, EaSize;
  WCHAR FileName[1];
};
using GetInfoByHandleFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
using SetInfoByHandleFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

struct HandleInfoCalls {
  GetInfoByHandleFn get = nullptr;
  SetInfoByHandleFn set = nullptr;
  HandleInfoCalls() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    get = ProcAddress<GetInfoByHandleFn>(kernel, "GetFileInformationByHandleEx");
    set = ProcAddress<SetInfoByHandleFn>(kernel, "SetFileInformationByHandle");
  }
  bool Available() const { return get && set; }
};

const HandleInfoCalls& HandleInfo() {
  static const HandleInfoCalls calls;
  return calls;
}

// Every entry of a folder taken back in turn, listed through the folder's
// own handle (not by its name, which could lead elsewhere by then). Names
// are taken as Windows stores them (UTF-16), so no planted name is lost to
// the code page.
bool TakeBackEntries(HANDLE folder, const WidePath& path, const SecurityDescriptor& sd, int depth) {
  std::vector<uint8_t> buf(64 * 1024);
  bool all = true;
  for (bool first = true;; first = false) {
    if (!HandleInfo().get(folder, first ? kFileFullDirectoryRestartInfo : kFileFullDirectoryInfo, buf.data(),
                          DWORD(buf.size()))) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return all;
      LogF("%s not listed: error %s", Narrow(path).c_str(), LogError(error).c_str());
      return false;
    }
    for (size_t at = 0;;) {
      const auto* e = reinterpret_cast<const FileFullDirInfoRecord*>(buf.data() + at);
      const size_t length = e->FileNameLength / sizeof(WCHAR);
      if (!IsDotEntry(e->FileName, length)) all = TakeBack(Child(path, e->FileName, length), sd, depth + 1) && all;
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

// Takes back and deletes what a user made at `path`, whatever its access
// list says (the privileges above are enabled). Opened as itself, never
// through a link; what it is is read from the open handle, so it cannot
// turn into a link between the look and the change. A folder's ownership
// and access list are taken, then its entries go; a file or a link is
// deleted with its own security untouched.
bool TakeBack(const WidePath& path, const SecurityDescriptor& sd, int depth) {
  KernelHandle h(CreateFileW(path.data(),
                             DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES |
                                 FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) {
    LogF("%s not taken back: error %s", Narrow(path).c_str(), LogError(GetLastError()).c_str());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return false;
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (ReclaimStepFor(directory, link) == ReclaimStep::kTakeOverAndEmpty) {
    // Deeper than any folder the installer makes: not followed further.
    if (depth > 32) return false;
    const DWORD taken = SetSecurityInfo(h.get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                            PROTECTED_DACL_SECURITY_INFORMATION,
                                        sd.Owner(), nullptr, sd.Dacl(), nullptr);
    if (taken != ERROR_SUCCESS) {
      LogF("%s: ownership and access list not taken: error %s", Narrow(path).c_str(), LogError(taken).c_str());
      return false;
    }
    if (!TakeBackEntries(h.get(), path, sd, depth)) return false;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    FileBasicInfoRecord basic{};
    basic.FileAttributes = (info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY) ?: FILE_ATTRIBUTE_NORMAL;
    HandleInfo().set(h.get(), kFileBasicInfo, &basic, sizeof basic);
  }
  FileDispositionInfoRecord disposition{TRUE};
  if (!HandleInfo().set(h.get(), kFileDispositionInfo, &disposition, sizeof disposition)) {
    LogF("%s not deleted: error %s", Narrow(path).c_str(), LogError(GetLastError()).c_str());
    return false;
  }
  return true;  // deleted when the handle closes
}

// A folder (or file) that a user made in the working folder's place: taken
// back before anything in it is looked at, then removed with everything in it.
bool Reclaim(const std::string& path) {
  if (!HandleInfo().Available()) {
    LogF("working folder %s: made by another account or not ours to keep; this Windows lists and deletes "
         "through no handle, so it is not taken back",
         path.c_str());
    return false;
  }
  SecurityDescriptor sd;
  if (!sd.Get() || !sd.Owner() || !sd.Dacl()) return false;
  ReclaimPrivileges privileges;
  const bool removed = TakeBack(Widen(path), sd, 0);
  LogF("working folder %s: made by another account, %s", path.c_str(),
       removed ? "taken back and removed" : "not taken back");
  return removed;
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

  const DWORD attrs = GetFileAttributesA(path.c_str());
  const bool exists = attrs != INVALID_FILE_ATTRIBUTES;
  const bool directory = exists && (attrs & FILE_ATTRIBUTE_DIRECTORY);
  const bool link = exists && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
  // A folder someone else made, or a link to elsewhere, may hold or lead to
  // files an ordinary user controls: it is replaced, never trusted.
  const bool trusted = directory && !link && OwnedBySystemOrAdministrators(path, parent);
  switch (WorkingFolderStepFor(exists, directory, link, trusted)) {
    case WorkingFolderStep::kKeep:
      if (ResetAccessList(path)) return true;
      if (!Reclaim(path)) return false;
      break;
    case WorkingFolderStep::kReclaim:
      if (!Reclaim(path)) return false;
      break;
    case WorkingFolderStep::kRemoveLink:
      if (!RemoveLink(path, attrs)) return false;
      break;
    case WorkingFolderStep::kCreate:
      break;
  }
  // CreateDirectory fails when anything holds the name, so a folder it makes
  // is this run's own, made with the descriptor above.
  return CreateSecured(path);
}

std::string PrepareWorkingFolder(const std::string& windowsDir) {
  const std::string work = windowsDir + "\\temp\\dariza";
  if (SecureFolder(work)) return work;
  // The usual folder is held by something that cannot be removed (a link
  // Wine will not delete, a file a user keeps open). An ordinary folder such
  // as "temp" itself would let any account plant the library this run then
  // loads, so only a fresh folder of this run's own making will do, under a
  // name no user can make beforehand.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint8_t random[kFallbackRandomBytes];
    if (!RtlGenRandom(random, sizeof random)) break;
    const std::string fresh = FallbackFolderName(work, random);
    if (CreateSecured(fresh)) {
      LogF("working folder %s could not be had; this run's own %s is used", work.c_str(), fresh.c_str());
      return fresh;
    }
  }
  throw InstallError(MsgCannotCreateFile(work));
}

}  // namespace dariza
