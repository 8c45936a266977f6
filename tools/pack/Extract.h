// Writing an installer's payload files into a folder, the way the installer
// would place them, but never outside that folder.
#pragma once
#include <ostream>
#include <string>

#include "Inspect.h"

namespace dariza::pack {

// The path below the output folder for an archive name: "$setupdir" becomes
// "setupdir/", "$windows" becomes "windows/" (letter case ignored), '\' and
// '/' separate folders. Empty `why` when sound; a name with "..", an absolute
// part or a drive letter is refused.
std::string MapTargetName(const std::string& name, std::string& why);

// Extracts every entry of a checked package (LocateTrailer, DecodePayload,
// CheckDirectory done) into `dir`, which is created when missing. All names are
// checked before anything is written. Throws PackError.
void ExtractPackage(const Package& p, const std::string& dir, std::ostream& log);

}  // namespace dariza::pack
