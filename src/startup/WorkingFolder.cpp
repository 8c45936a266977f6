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
#include "core/AccessLists.h"
#include "core/InstallError.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "core/WorkingFolderRules.h"
#include "install/Ownership.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// The native file calls of ntdll, there since Windows NT: they open an
// entry by its name relative to its folder's open handle, list a folder
// through its handle and change an open file, on every Windows from XP on.
// Looked up, as the import library names them for no Windows in particular.
using NtStatus = LONG;
constexpr NtStatus kNoMoreFiles = static_cast<NtStatus>(0x80000006);
constexpr NtStatus kBufferOverflow = static_cast<NtStatus>(0x80000005);
inline bool NtSuccess(NtStatus s) { return s >= 0; }

struct CountedString {  // UNICODE_STRING
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
struct ObjectAttributes {  // OBJECT_ATTRIBUTES
  ULONG Length;
  HANDLE RootDirectory;
  CountedString* ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
struct IoStatus {  // IO_STATUS_BLOCK
  union {
    NtStatus Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
// FILE_DIRECTORY_INFORMATION, class 1: every Windows NT has it.
struct DirectoryEntry {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime, EndOfFile, AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength;
  WCHAR FileName[1];
};
struct BasicInformation {  // FILE_BASIC_INFORMATION, class 4
  LARGE_INTEGER CreationTime, LastAccessTime, LastWriteTime, ChangeTime;
  ULONG FileAttributes;
};
struct DispositionInformation {  // FILE_DISPOSITION_INFORMATION, class 13
  BOOLEAN DeleteFile;
};
constexpr ULONG kFileDirectoryInformation = 1;
constexpr ULONG kFileBasicInformation = 4;
constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kObjCaseInsensitive = 0x40;
constexpr ULONG kFileOpen = 1;
constexpr ULONG kSynchronousIoNonAlert = 0x20, kOpenForBackupIntent = 0x4000, kOpenReparsePoint = 0x200000;

using NtCreateFileFn = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, ObjectAttributes*, IoStatus*, PLARGE_INTEGER, ULONG,
                                        ULONG, ULONG, ULONG, PVOID, ULONG);
using NtQueryDirectoryFileFn = NtStatus(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, IoStatus*, PVOID, ULONG, ULONG, BOOLEAN,
                                                CountedString*, BOOLEAN);
using NtSetInformationFileFn = NtStatus(NTAPI*)(HANDLE, IoStatus*, PVOID, ULONG, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NtStatus);

struct NativeCalls {
  NtCreateFileFn create = nullptr;
  NtQueryDirectoryFileFn list = nullptr;
  NtSetInformationFileFn set = nullptr;
  RtlNtStatusToDosErrorFn error = nullptr;
  NativeCalls() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    create = ProcAddress<NtCreateFileFn>(ntdll, "NtCreateFile");
    list = ProcAddress<NtQueryDirectoryFileFn>(ntdll, "NtQueryDirectoryFile");
    set = ProcAddress<NtSetInformationFileFn>(ntdll, "NtSetInformationFile");
    error = ProcAddress<RtlNtStatusToDosErrorFn>(ntdll, "RtlNtStatusToDosError");
  }
  bool Complete() const { return create && list && set && error; }
  // The status as a Windows error code, for the step log.
  std::string Why(NtStatus s) const { return LogError(error ? error(s) : ULONG(s)); }
};

// The folder's descriptor, built from kWorkingFolderSddl (owner the
// administrators, a protected list). Set on a handle, it changes that one
// object: no descendant's list is rewritten.
class SecurityDescriptor {
 public:
  SecurityDescriptor() {
    ConvertStringSecurityDescriptorToSecurityDescriptorA(kWorkingFolderSddl, SDDL_REVISION_1,
                                                         reinterpret_cast<PSECURITY_DESCRIPTOR*>(mem_.put()), nullptr);
  }
  PSECURITY_DESCRIPTOR Get() const { return mem_.get(); }

 private:
  LocalMemory mem_;
};

// A name in UTF-16, as the native calls take it (not a std::wstring, whose
// library code would add 35 KB to the image).
using WideName = std::vector<wchar_t>;

// For the step log.
std::string Narrow(const wchar_t* w, size_t length) {
  const int n = WideCharToMultiByte(CP_ACP, 0, w, int(length), nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, w, int(length), &s[0], n, nullptr, nullptr);
  return s;
}

bool IsDotEntry(const wchar_t* name, size_t length) {
  return (length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.');
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name` opened relative to the open folder `parent`, as itself: a link is
// opened as the link, never followed (backup intent: the privileges below
// decide, not the entry's list).
KernelHandle OpenRelative(const NativeCalls& nt, HANDLE parent, const wchar_t* name, size_t length, ACCESS_MASK access,
                          NtStatus& status) {
  CountedString objectName{USHORT(length * sizeof(wchar_t)), USHORT(length * sizeof(wchar_t)),
                           const_cast<PWSTR>(name)};
  ObjectAttributes oa{sizeof oa, parent, &objectName, kObjCaseInsensitive, nullptr, nullptr};
  IoStatus io{};
  HANDLE h = nullptr;
  status = nt.create(&h, access | SYNCHRONIZE, &oa, &io, nullptr, 0, kShareAll, kFileOpen,
                     kSynchronousIoNonAlert | kOpenForBackupIntent | kOpenReparsePoint, nullptr, 0);
  return KernelHandle(NtSuccess(status) ? h : nullptr);
}

// The owner and the access list this system keeps for `h`, as bytes.
struct Security {
  std::vector<BYTE> owner, dacl;
  bool protectedDacl = false;
  bool read = false;
};

Security SecurityOf(HANDLE h) {
  Security s;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory sd;
  if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, reinterpret_cast<PSECURITY_DESCRIPTOR*>(sd.put())) != ERROR_SUCCESS)
    return s;
  if (owner && IsValidSid(owner)) {
    const auto* bytes = static_cast<const BYTE*>(owner);
    s.owner.assign(bytes, bytes + GetLengthSid(owner));
  }
  if (dacl) {
    const auto* bytes = reinterpret_cast<const BYTE*>(dacl);
    s.dacl.assign(bytes, bytes + dacl->AclSize);
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (GetSecurityDescriptorControl(sd.get(), &control, &revision)) s.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  s.read = !s.owner.empty();
  return s;
}

bool CreateSecured(const std::string& path, const SecurityDescriptor& sd) {
  if (!sd.Get()) return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.Get(), FALSE};
  return CreateDirectoryA(path.c_str(), &sa) != 0;
}

// What this system keeps for a folder made with the working folder's
// descriptor, learnt from a throw-away folder beside it. Windows keeps the
// list as given; a system that keeps none (Wine makes a list up from the
// Unix mode, and reports its one account as every file's owner) keeps what
// it makes of it, and there the comparison below is with that.
Security RecordedSecurity(const std::string& parent, const SecurityDescriptor& sd) {
  const std::string probe = parent + "\\dariza-owner-" + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount());
  Security s;
  if (!CreateSecured(probe, sd)) return s;
  {
    KernelHandle h(CreateFileA(probe.c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (h) s = SecurityOf(h.get());
  }
  RemoveDirectoryA(probe.c_str());
  return s;
}

bool TrustedOwner(const std::vector<BYTE>& owner, const Security& recorded) {
  if (owner.empty()) return false;
  PSID sid = const_cast<BYTE*>(owner.data());
  if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) return true;
  return recorded.read && owner == recorded.owner;
}

// The folder's list is the working folder's protected one: the very list
// (and protection) this system keeps for a folder made with it.
bool ProtectedList(const Security& s, const Security& recorded) {
  return s.read && recorded.read && !s.dacl.empty() && s.dacl == recorded.dacl &&
         s.protectedDacl == recorded.protectedDacl;
}

bool TakeBack(const NativeCalls& nt, HANDLE parent, const WideName& name, DWORD listedAttributes,
              const SecurityDescriptor& sd, const std::string& path, int depth);

// Every entry of a folder taken back in turn, listed through the folder's
// own handle and opened relative to it (never by a full name, which could
// lead elsewhere by then). Names are taken as Windows stores them (UTF-16),
// so no planted name is lost to the code page.
bool TakeBackEntries(const NativeCalls& nt, HANDLE folder, const SecurityDescriptor& sd, const std::string& path,
                     int depth) {
  std::vector<uint8_t> buf(64 * 1024);
  bool all = true;
  for (bool first = true;; first = false) {
    IoStatus io{};
    const NtStatus listed = nt.list(folder, nullptr, nullptr, nullptr, &io, buf.data(), ULONG(buf.size()),
                                    kFileDirectoryInformation, FALSE, nullptr, first);
    if (listed == kNoMoreFiles) return all;
    if (!NtSuccess(listed) || listed == kBufferOverflow) {
      LogF("%s not listed: error %s", path.c_str(), nt.Why(listed).c_str());
      return false;
    }
    for (size_t at = 0;;) {
      const auto* e = reinterpret_cast<const DirectoryEntry*>(buf.data() + at);
      const size_t length = e->FileNameLength / sizeof(WCHAR);
      if (!IsDotEntry(e->FileName, length)) {
        const WideName child(e->FileName, e->FileName + length);
        all = TakeBack(nt, folder, child, e->FileAttributes, sd, path + "\\" + Narrow(e->FileName, length),
                       depth + 1) &&
              all;
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
}

// Takes back and deletes what a user made as `name` in the open folder
// `parent`, whatever its access list says (the privileges are enabled).
// Opened as itself, never through a link; what it is is read from the open
// handle (and from the listing, `listedAttributes`), so it cannot turn into
// a link between the look and the change. A folder's owner and list are
// set on its handle, then its entries go; a file or a link is deleted with
// its own security untouched (a file may be a hard link to one elsewhere).
bool TakeBack(const NativeCalls& nt, HANDLE parent, const WideName& name, DWORD listedAttributes,
              const SecurityDescriptor& sd, const std::string& path, int depth) {
  NtStatus status = 0;
  KernelHandle h = OpenRelative(nt, parent, name.data(), name.size(),
                                DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES |
                                    FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                                status);
  if (!h) {
    LogF("%s not taken back: error %s", path.c_str(), nt.Why(status).c_str());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return false;
  const DWORD attributes = info.dwFileAttributes | (listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (ReclaimStepFor(directory, link) == ReclaimStep::kTakeOverAndEmpty) {
    // Deeper than any folder the installer makes: not followed further.
    if (depth > 32) return false;
    if (!SetKernelObjectSecurity(h.get(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, sd.Get())) {
      LogF("%s: owner and access list not taken: error %s", path.c_str(), LogError(GetLastError()).c_str());
      return false;
    }
    if (!TakeBackEntries(nt, h.get(), sd, path, depth)) return false;
  }
  IoStatus io{};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    BasicInformation basic{};
    basic.FileAttributes = (info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) ?: FILE_ATTRIBUTE_NORMAL;
    nt.set(h.get(), &io, &basic, sizeof basic, kFileBasicInformation);
  }
  DispositionInformation disposition{TRUE};
  const NtStatus deleted = nt.set(h.get(), &io, &disposition, sizeof disposition, kFileDispositionInformation);
  if (!NtSuccess(deleted)) {
    LogF("%s not deleted: error %s", path.c_str(), nt.Why(deleted).c_str());
    return false;
  }
  return true;  // deleted when the handle closes
}

// The working folder's parent, opened by its name for listing and opening
// relative to it (the Windows folder's own "temp", which only a privileged
// account can replace).
KernelHandle OpenParent(const std::string& parent) {
  return KernelHandle(CreateFileW(Widen(parent).data(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// The last part of `path` in UTF-16, without its terminating zero.
WideName LeafName(const std::string& path) {
  const std::string leaf = path.substr(ExtractFilePath(path, SystemAnsi()).size());
  WideName w = Widen(leaf);
  w.pop_back();
  return w;
}

// What holds the working folder's name, opened relative to its parent as
// itself, and what became of it.
enum class Found { kNothing, kKeep, kReclaim, kLink, kFailed };

Found Examine(const NativeCalls& nt, HANDLE parentHandle, const std::string& path, const std::string& parent,
              const SecurityDescriptor& sd) {
  const DWORD byName = GetFileAttributesA(path.c_str());
  if (byName == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) return Found::kNothing;
  const WideName leaf = LeafName(path);
  NtStatus status = 0;
  KernelHandle h = OpenRelative(nt, parentHandle, leaf.data(), leaf.size(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                status);
  if (!h) {
    // Its list may keep even an administrator out: taken back by privilege.
    return byName == INVALID_FILE_ATTRIBUTES ? Found::kNothing : Found::kReclaim;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return Found::kFailed;
  // A system that opens a link's target in spite of the flag (Wine with a
  // host symlink) shows the link only by name.
  const DWORD attributes =
      info.dwFileAttributes | (byName == INVALID_FILE_ATTRIBUTES ? 0 : byName & FILE_ATTRIBUTE_REPARSE_POINT);
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const Security found = SecurityOf(h.get());
  const Security recorded = RecordedSecurity(parent, sd);
  const bool trusted = directory && !link && TrustedOwner(found.owner, recorded);
  const bool protectedList = trusted && ProtectedList(found, recorded);
  switch (WorkingFolderStepFor(true, directory, link, trusted, protectedList)) {
    case WorkingFolderStep::kKeep: return Found::kKeep;
    case WorkingFolderStep::kRemoveLink: return Found::kLink;
    case WorkingFolderStep::kReclaim:
    case WorkingFolderStep::kCreate: break;
  }
  if (trusted) LogF("working folder %s: its access list is not the protected one", path.c_str());
  return Found::kReclaim;
}

// A link in the working folder's place goes as a link: it is never entered,
// followed or given another owner or access list.
bool RemoveLink(const NativeCalls& nt, HANDLE parentHandle, const std::string& path) {
  const WideName leaf = LeafName(path);
  NtStatus status = 0;
  KernelHandle h = OpenRelative(nt, parentHandle, leaf.data(), leaf.size(), DELETE | FILE_READ_ATTRIBUTES, status);
  IoStatus io{};
  DispositionInformation disposition{TRUE};
  if (h) status = nt.set(h.get(), &io, &disposition, sizeof disposition, kFileDispositionInformation);
  h.reset();
  const bool removed = NtSuccess(status) && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  if (!removed)
    LogF("link %s in the working folder's place not removed: error %s", path.c_str(),
         NtSuccess(status) ? "it is still there" : nt.Why(status).c_str());
  return removed;
}

}  // namespace

bool SecureFolder(const std::string& path) {
  const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(path, SystemAnsi()), SystemAnsi());
  if (parent.empty() || (!DirectoryExists(parent) && !ForceDirectories(parent))) return false;
  SecurityDescriptor sd;
  const NativeCalls nt;
  if (!sd.Get() || !nt.Complete()) {
    LogF("working folder %s: its access list or the native file calls are not at hand", path.c_str());
    return false;
  }
  KernelHandle parentHandle = OpenParent(parent);
  if (!parentHandle) {
    LogF("working folder %s: its folder %s not opened: error %s", path.c_str(), parent.c_str(),
         LogError(GetLastError()).c_str());
    return false;
  }
  switch (Examine(nt, parentHandle.get(), path, parent, sd)) {
    case Found::kNothing: break;
    case Found::kKeep: return true;  // its owner's and its list as made: nothing to change
    case Found::kFailed: return false;
    case Found::kLink: {
      // Whatever the link's own list says.
      TakeBackPrivileges privileges;
      if (!RemoveLink(nt, parentHandle.get(), path)) return false;
      break;
    }
    case Found::kReclaim: {
      TakeBackPrivileges privileges;
      const bool removed = TakeBack(nt, parentHandle.get(), LeafName(path), 0, sd, path, 0);
      LogF("working folder %s: made by another account or open to one, %s", path.c_str(),
           removed ? "taken back and removed" : "not taken back");
      if (!removed) return false;
      break;
    }
  }
  // CreateDirectory fails when anything holds the name, so a folder it makes
  // is this run's own, made with the descriptor above.
  return CreateSecured(path, sd);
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
    if (CreateSecured(fresh, SecurityDescriptor())) {
      LogF("working folder %s could not be had; this run's own %s is used", work.c_str(), fresh.c_str());
      return fresh;
    }
  }
  throw InstallError(MsgCannotCreateFile(work));
}

}  // namespace dariza
