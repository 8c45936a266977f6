// Windows path rules shared by the installer and the builder: separators and
// parent folders, which folder texts are absolute or acceptable as an
// installation folder, and which file names Windows can create at all. Each
// walks the characters of the code page it is given, so the second byte of
// a double-byte character (0x5C, 0x7C, ...) is never a separator or an
// invalid character; the forms without one take Windows-1252.
#pragma once
#include <string>

#include "core/CodePage.h"

namespace dariza {

// True when one of / : * ? " < > | occurs as a character.
bool HasInvalidPathChar(const std::string& text, const CodePage& cp);
// False (acceptable) only for a drive-letter path: second character ':', no
// two backslash characters in a row, no invalid character in the 255 bytes
// from the third character on (a character that cut would split is left out).
bool IsBadInstallPath(const std::string& path, const CodePage& cp);

// Everything up to and including the last '\' or ':'; empty when neither occurs.
std::string ExtractFilePath(const std::string& path, const CodePage& cp);
// Drops one trailing '\' character; a second byte 0x5C is no backslash.
std::string ExcludeTrailingBackslash(const std::string& path, const CodePage& cp);
std::string IncludeTrailingBackslash(const std::string& path, const CodePage& cp);

// True for a drive path ("C:\...", letter, colon, backslash) or a UNC path
// ("\\server\share..."); false for anything Windows would resolve against
// the current drive or folder.
bool IsAbsoluteWinPath(const std::string& path, const CodePage& cp);

// Empty when `folder` may serve as the installation folder when extraction
// starts; else the message that ends the attempt. An empty or relative folder
// would put the product into the root of the current drive or the current
// folder.
std::string InstallFolderFault(const std::string& folder, const CodePage& cp);

// What Windows compares with the device names: the part of a file or folder
// name before its first dot, trailing blanks dropped ("NUL .txt": "NUL").
std::string DeviceBase(const std::string& name, const CodePage& cp);

// The reserved device name that a file or folder name (one path component)
// stands for, or empty: CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM/LPT with
// the code page's superscript digits 1-3, letter case ignored, also with an
// extension or blanks before it ("nul.txt", "COM1 .log").
std::string DeviceNameOf(const std::string& name, const CodePage& cp);

// Empty when Windows can create a file or folder of this name (one path
// component); else the reason: empty, a control character, one of
// < > : " / \ | ? *, a trailing dot or blank (which Windows drops), or a
// reserved device name (DeviceNameOf).
std::string WinFileNameFault(const std::string& name, const CodePage& cp);

#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline bool HasInvalidPathChar(const std::string& text) { return HasInvalidPathChar(text, CodePage()); }
inline bool IsBadInstallPath(const std::string& path) { return IsBadInstallPath(path, CodePage()); }
inline std::string ExtractFilePath(const std::string& path) { return ExtractFilePath(path, CodePage()); }
inline std::string ExcludeTrailingBackslash(const std::string& path) {
  return ExcludeTrailingBackslash(path, CodePage());
}
inline std::string IncludeTrailingBackslash(const std::string& path) {
  return IncludeTrailingBackslash(path, CodePage());
}
inline bool IsAbsoluteWinPath(const std::string& path) { return IsAbsoluteWinPath(path, CodePage()); }
inline std::string InstallFolderFault(const std::string& folder) { return InstallFolderFault(folder, CodePage()); }
inline std::string DeviceBase(const std::string& name) { return DeviceBase(name, CodePage()); }
inline std::string DeviceNameOf(const std::string& name) { return DeviceNameOf(name, CodePage()); }
inline std::string WinFileNameFault(const std::string& name) { return WinFileNameFault(name, CodePage()); }
#endif

}  // namespace dariza
