// Windows side of the builder's hosts: UTF-8 inside, UTF-16 at every call
// of the system, long paths, and the system's error texts. Only the
// *Win.cpp files of host/ include this.
#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string>

#include "win/Handles.h"

namespace dariza::pack {

// UTF-8 to UTF-16. Text that is not valid UTF-8 (a list written in a legacy
// code page) is read in the ANSI code page instead, as Windows reads it.
std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);
// The path for a file call: as given, or, when its full form is long
// enough that the MAX_PATH limit could bite, that full form with the "\\?\"
// prefix (LongPath.h).
std::wstring WinPath(const std::string& path);
// The system's text for an error code, the common ones in the same words
// as on POSIX hosts ("No such file or directory", "Permission denied").
std::string WinError(DWORD code);
inline std::string LastError() { return WinError(GetLastError()); }
// True for a name Windows takes as a device rather than a file: a path in
// the device namespace ("\\.\pipe\x", "\\?\GLOBALROOT\..."), or a last
// component that is a reserved device name ("NUL", "com1.txt").
bool IsDevicePath(const std::string& path);

// What an open handle is, from GetFileInformationByHandle and the reparse tag.
struct HandleInfo {
  bool disk = false;  // a file or folder on a volume (GetFileType is FILE_TYPE_DISK)
  DWORD attributes = 0;
  DWORD reparseTag = 0;
  uint64_t volume = 0, index = 0;  // the file's identity
  int64_t size = 0;
  bool folder() const { return attributes & FILE_ATTRIBUTE_DIRECTORY; }
  // A symbolic link or a junction: a name that stands for another.
  bool link() const { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparseTag); }
};
// What it is, for a message, when it is not a regular file ("a device", "a
// symbolic link", "a folder"); "" for a regular file.
std::string KindOf(const HandleInfo& info);
// False (with the error in GetLastError) when the handle cannot be examined.
bool Examine(HANDLE h, HandleInfo& info);
// Opens `path` for looking only (no data access, every sharing allowed),
// folders included; `follow` false opens a link itself.
KernelHandle OpenForLooking(const std::string& path, bool follow);

}  // namespace dariza::pack
#endif
