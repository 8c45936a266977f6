// The installation folder in its normal form (see core/FolderForm.h).
#pragma once
#include <string>

namespace dariza {

// `folder` resolved to its full path with GetFullPathNameA: backslashes
// only, no "." or ".." parts. A folder that is not absolute is given back
// as it is (extraction refuses it); so is one Windows cannot resolve, with
// its '/' turned into '\'. `source` names where the folder came from, for
// the step log, which records every change.
std::string NormalInstallFolder(const std::string& folder, const char* source);

// Gives the installation folder its own access list before anything is
// written into it (core/AccessLists.h, kInstallFolderSddl), so every file
// the payload puts there inherits it: made with it when missing (its
// missing parents as Windows makes them), and set on an existing folder on
// its own handle, its owner made the administrators, whatever list it
// carried (an older installation's Everyone entries included) replaced.
// Nothing is changed below it by name. A link in its place is used only
// when SYSTEM or the administrators own it; a link another account made, a
// file, or a folder that cannot be made or secured ends the run:
// InstallError "Cannot create file <folder>".
void SecureInstallFolder(const std::string& folder);

}  // namespace dariza
