// Windows path rules shared by the installer and the builder: separators and
// parent folders, which folder texts are absolute or acceptable as an
// installation folder, and which file names Windows can create at all.
#pragma once
#include <string>

namespace dariza {

// True when one of / : * ? " < > | occurs.
bool HasInvalidPathChar(const std::string& text);
// False (acceptable) only for a drive-letter path: second character ':', no
// "\\" anywhere, no invalid character among characters 3 to 257.
bool IsBadInstallPath(const std::string& path);

// Everything up to and including the last '\' or ':'; empty when neither occurs.
std::string ExtractFilePath(const std::string& path);
std::string ExcludeTrailingBackslash(const std::string& path);  // drops one trailing '\'
std::string IncludeTrailingBackslash(const std::string& path);

// True for a drive path ("C:\...", letter, colon, backslash) or a UNC path
// ("\\server\share..."); false for anything Windows would resolve against
// the current drive or folder.
bool IsAbsoluteWinPath(const std::string& path);

// Empty when `folder` may serve as the installation folder when extraction
// starts; else the message that ends the attempt. An empty or relative folder
// would put the product into the root of the current drive or the current
// folder.
std::string InstallFolderFault(const std::string& folder);

// What Windows compares with the device names: the part of a file or folder
// name before its first dot, trailing blanks dropped ("NUL .txt": "NUL").
std::string DeviceBase(const std::string& name);

// The reserved device name that a file or folder name (one path component)
// stands for, or empty: CON, PRN, AUX, NUL, COM0-9, LPT0-9 and the
// superscript COM/LPT 1-3, letter case ignored, also with an extension or
// blanks before it ("nul.txt", "COM1 .log").
std::string DeviceNameOf(const std::string& name);

// Empty when Windows can create a file or folder of this name (one path
// component); else the reason: empty, a control character, one of
// < > : " / \ | ? *, a trailing dot or blank (which Windows drops), or a
// reserved device name (DeviceNameOf).
std::string WinFileNameFault(const std::string& name);

}  // namespace dariza
