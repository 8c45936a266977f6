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

}  // namespace dariza
