// The installation folder's normal form. Wherever the folder is set (the
// "setupdir" text, the registered folder, a "path" argument, the wizard's
// folder page, the continuation command), the installer resolves it once to
// its full path (GetFullPathNameA): backslashes only, no "." or ".." parts,
// so every record and every path built from it names the folder one way.
// What can be decided without Windows is decided here.
#pragma once
#include <string>

#include "core/CodePage.h"

namespace dariza {

// The text to resolve: `folder` with every '/' turned into '\' when that
// gives an absolute drive or UNC path; empty when it does not (an empty,
// relative or drive-relative folder, a device path), which is then kept as
// given, so extraction refuses it by name rather than Windows resolving it
// against the current folder. A '/' is never the second byte of a
// double-byte character in a Windows code page, so the replacement is safe
// in each of them; whether the result is absolute is read in the
// characters of `cp` (a UNC server name may end in a second byte 0x5C).
std::string FullPathRequest(const std::string& folder, const CodePage& cp);

// Whether `full`, the full path Windows made of `request`, may stand for the
// folder: an absolute path without '/', on the same drive (letter case
// ignored) or, for a UNC request, a UNC path.
bool AcceptFullPath(const std::string& request, const std::string& full, const CodePage& cp);

}  // namespace dariza
