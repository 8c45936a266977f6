// Writing an installer's payload files into a folder, the way the installer
// would place them, but never outside that folder.
#pragma once
#include <ostream>
#include <string>

#include "package/Inspect.h"

namespace dariza::pack {

// The path below the output folder for an archive name: "$setupdir" becomes
// "setupdir/", "$windows" becomes "windows/" (letter case ignored), '\' and
// '/' separate folders. The name is in the package's code page `codePage`
// and the path comes back in UTF-8, so a second byte 0x5C separates nothing.
// Empty `why` when sound; a name with "..", an absolute part, a drive letter
// or bytes that are no character of the page is refused.
std::string MapTargetName(const std::string& name, std::string& why, unsigned codePage = 1252);

// Extracts every entry of a checked package (ReadPackageForListing done) into
// `dir`, which is created when missing. Every name, and whatever already lies
// on its way, is checked before anything is written: a link, FIFO, device or
// other non-folder where a folder belongs, a target that exists and is not a
// regular file, or one that is the package file `packagePath` itself, is
// refused and never opened. Each file is written beside its target and
// renamed into place when complete. Throws PackError.
void ExtractPackage(const Package& p, const std::string& dir, const std::string& packagePath, std::ostream& log);

}  // namespace dariza::pack
