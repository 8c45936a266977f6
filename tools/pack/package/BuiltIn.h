// Where the stub and the reference library of a build come from: the file
// given (--stub, --reference-library), else the image built into
// dariza-pack, else the file beside the dariza-pack executable (a builder
// made without the Windows targets). A missing one is named with what it
// is and every place it was looked for.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

struct LoadedImage {
  std::vector<uint8_t> bytes;
  std::string name;  // the file's path, or "the built-in setup.exe"
  std::string path;  // the file it was read from; empty for a built-in image
};

LoadedImage LoadStub(const std::string& given);
LoadedImage LoadReferenceLibrary(const std::string& given);

// The file a build would read for the stub or library (for the output's
// same-file check): `given`, the file beside the executable when nothing is
// built in, or "" for a built-in image.
std::string StubInputPath(const std::string& given);
std::string ReferenceLibraryInputPath(const std::string& given);

}  // namespace dariza::pack
