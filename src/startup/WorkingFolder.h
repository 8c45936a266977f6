// The installer's working folder, where the resource library, the unpacked
// payload and the installer's own copy are written before being loaded or
// run with administrator rights: a folder only SYSTEM and Administrators can
// write.
#pragma once
#include <string>

namespace dariza {

// WindowsDir + "\temp\dariza", created or made safe (what another account
// put in its place taken back and removed first); when that cannot be done,
// a fresh folder "dariza-" + 16 random hexadecimal digits beside it, made by
// this run. Never a folder that other accounts can write or could have made
// beforehand: when none can be made, InstallError.
std::string PrepareWorkingFolder(const std::string& windowsDir);

// Makes `path` a folder owned by SYSTEM or Administrators (or by the owner
// this system records for a folder an administrator makes), not a reparse
// point, whose protected access list grants full control to SYSTEM and
// Administrators and read and execute to Users. What holds the name is
// opened relative to its parent's handle, as itself. A folder of such an
// owner whose list already is that one is kept as it is; a link is removed
// as a link; anything else is taken back by privilege (owner and list set
// on each folder's handle, whatever they said, every entry opened relative
// to its folder's handle and deleted through its own) before it is
// examined, removed with what it holds and made anew. False when that fails.
bool SecureFolder(const std::string& path);

}  // namespace dariza
