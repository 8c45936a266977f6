// Making a configured resource library: the reference OstraRes.dll with the
// resource text and named bitmaps appended as its bundle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/TextInput.h"

namespace dariza::pack {

struct ImageSpec {
  std::string name;  // the name the installer asks for, e.g. "setup1.bmp"
  std::string path;
};

// "NAME=FILE" (split at the first '='); throws PackError when malformed.
ImageSpec ParseImageOption(const std::string& arg);

// The reference library's bytes (an older bundle dropped) followed by the
// bundle of the text and the images. `forPackage`: the text must also hold
// what the installer needs (CheckResourceText); a library on its own needs
// only a text it can serve. The text and the image names are read into the
// code page of `reading` (TextInput.h). Throws PackError naming the fault.
std::vector<uint8_t> MakeResourceLibrary(const std::string& referenceLibrary, const std::string& textPath,
                                         const std::vector<ImageSpec>& images, bool forPackage = true,
                                         const TextReading& reading = {});
// The same from the reference library's bytes; `referenceName` names it in
// messages.
std::vector<uint8_t> MakeResourceLibrary(std::vector<uint8_t> dll, const std::string& referenceName,
                                         const std::string& textPath, const std::vector<ImageSpec>& images,
                                         bool forPackage = true, const TextReading& reading = {});

// Checks that a ready library file is what the installer needs of its
// library (LibraryCheck.h), its text read in `codePage`, throwing PackError
// named after `what`.
void CheckLibraryFile(const std::vector<uint8_t>& dll, const std::string& what, unsigned codePage = 1252);

}  // namespace dariza::pack
