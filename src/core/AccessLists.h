// The access lists the installer gives what it makes, in the security
// descriptor string format (SDDL) that ConvertStringSecurityDescriptorTo-
// SecurityDescriptor reads, and the single-instance decisions that depend
// on them. "P" protects a list from its parent's inheritable entries; FA is
// full control, 0x1200a9 read and execute (read data, attributes and
// extended attributes, list, traverse, READ_CONTROL, SYNCHRONIZE); SY is
// SYSTEM, BA the administrators, BU the ordinary accounts (Users).
#pragma once
#include <cstdint>

namespace dariza {

// The installation folder: the list Windows gives the folders below Program
// Files, inherited by every file and folder made inside. The owner is given
// apart (the administrators), as only an existing folder needs it changed.
inline constexpr char kInstallFolderSddl[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The working folder: the same list, owned by the administrators.
inline constexpr char kWorkingFolderSddl[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The installer's mutexes: SYSTEM and the administrators, every right;
// nobody else may open them (an installer of another account sees error 5).
inline constexpr char kMutexSddl[] = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

// The private namespace that holds the installer's mutex across sessions
// (Windows 6 and later): only a process whose token holds the
// administrators' SID can create a namespace of this boundary, so no
// ordinary account can make the mutex first.
inline constexpr wchar_t kNamespaceBoundary[] = L"OstraSetup";
inline constexpr wchar_t kNamespaceAlias[] = L"OstraSetup";
inline constexpr wchar_t kNamespacedMutex[] = L"OstraSetup\\MUTEX_OSTRASETUP";

// Whether a CreateMutex answer means another installer holds the name:
// it was there already, or it is there and its list keeps this process out
// (error 5, ERROR_ACCESS_DENIED: another account's installer).
inline bool MutexMeansAnother(bool opened, uint32_t error) {
  return error == 183 /* ERROR_ALREADY_EXISTS */ || (!opened && error == 5);
}

// What CreateMutex answered: whether a handle came back, and the last error.
struct MutexAnswer {
  bool opened = false;
  uint32_t error = 0;
};

// The calls the single-instance test makes (startup/Main.cpp makes them for
// real). Each is made at most once, in the order listed, and only when the
// decision still needs it; a mutex made is held for the whole run.
class InstanceCalls {
 public:
  virtual ~InstanceCalls() = default;
  virtual MutexAnswer SessionMutex() = 0;     // "MUTEX_OSTRASETUP"
  virtual bool PrivateNamespace() = 0;        // the installers' namespace created or opened
  virtual MutexAnswer NamespacedMutex() = 0;  // kNamespacedMutex in it
  virtual MutexAnswer GlobalMutex() = 0;      // "Global\MUTEX_OSTRASETUP"
  virtual bool GlobalNameTaken() = 0;         // a mutex of that name is there (opened, or error 5)
};

struct InstanceVerdict {
  bool another = false;
  enum class Note {
    kNone,
    kSquatter,     // a mutex under the old global name, which stops nothing
    kNoNamespace,  // Windows 6 or later without the namespace: the global name used
  } note = Note::kNone;
};

// Another installer runs when the session mutex says so (outside session 0)
// or the one across sessions does: the namespaced mutex where the namespace
// can be had, otherwise (XP, or a namespace refused) "Global\...", which in
// session 0 is the session's own name. In session 0 of Windows 6 and later
// the session's name is the global one, which any account may take: with
// the namespace held, only the namespaced mutex counts there.
InstanceVerdict DecideSingleInstance(InstanceCalls& calls, bool sessionZero, bool windows6);

}  // namespace dariza
