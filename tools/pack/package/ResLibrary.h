// Making a configured resource library: the reference OstraRes.dll with the
// resource text and named bitmaps appended as its bundle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

struct ImageSpec {
  std::string name;  // the name the installer asks for, e.g. "setup1.bmp"
  std::string path;
};

// "NAME=FILE" (split at the first '='); throws PackError when malformed.
ImageSpec ParseImageOption(const std::string& arg);

// OstraRes.dll beside this executable.
std::string DefaultReferenceLibrary();

// The reference library's bytes (an older bundle dropped) followed by the
// bundle of the text and the images. `forPackage`: the text must also hold
// what the installer needs (CheckResourceText); a library on its own needs
// only a text it can serve. Throws PackError naming the fault.
std::vector<uint8_t> MakeResourceLibrary(const std::string& referenceLibrary, const std::string& textPath,
                                         const std::vector<ImageSpec>& images, bool forPackage = true);

// Checks that a ready library file is what the installer needs of its
// library (LibraryCheck.h), throwing PackError named after `what`.
void CheckLibraryFile(const std::vector<uint8_t>& dll, const std::string& what);

}  // namespace dariza::pack
