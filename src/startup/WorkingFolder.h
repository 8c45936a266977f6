// The installer's working folder, where the resource library, the unpacked
// payload and the installer's own copy are written before being loaded or
// run with administrator rights: a folder only SYSTEM and Administrators can
// write.
#pragma once
#include <string>

namespace dariza {

// WindowsDir + "\temp\dariza", created or made safe; when that cannot be
// done, a fresh folder "dariza-N" beside it made by this run. Never a folder
// that other accounts can write: when none can be made, InstallError.
std::string PrepareWorkingFolder(const std::string& windowsDir);

// Makes `path` a folder owned by SYSTEM or Administrators (or by the owner
// this system records for a folder an administrator makes), not a reparse
// point, whose protected access list grants full control to SYSTEM and
// Administrators and read and execute to Users. An existing folder that
// fails the owner or reparse test is removed and made anew. False when that
// fails.
bool SecureFolder(const std::string& path);

}  // namespace dariza
