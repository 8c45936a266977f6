// The stub and the reference library of a build (BuiltIn.h).
#include "package/BuiltIn.h"

#include "host/FileIo.h"
#include "host/PackError.h"
#include "images/Images.h"

namespace dariza::pack {

namespace {

struct Kind {
  const char* file;    // the file name beside the executable
  const char* what;    // what it is, for messages
  const char* option;  // the option that names it
  ImageBytes (*builtIn)();
};
const Kind kStub = {"setup.exe", "the installer stub", "--stub", BuiltInStub};
const Kind kLibrary = {"OstraRes.dll", "the unconfigured resource library", "--reference-library", BuiltInLibrary};

std::string InputPath(const Kind& k, const std::string& given) {
  if (!given.empty()) return given;
  if (k.builtIn().size) return "";
  return JoinPath(SelfDirectory(), k.file);
}

LoadedImage Load(const Kind& k, const std::string& given) {
  LoadedImage img;
  if (!given.empty()) {
    img.bytes = ReadFileBytes(given);
    img.name = img.path = given;
    return img;
  }
  const ImageBytes b = k.builtIn();
  if (b.size) {
    img.bytes.assign(b.data, b.data + b.size);
    img.name = std::string("the built-in ") + k.file;
    return img;
  }
  const std::string beside = JoinPath(SelfDirectory(), k.file);
  if (!ExaminePath(beside).exists)
    throw PackError(std::string(k.what) + " " + k.file + " is not built into this dariza-pack, and there is no " +
                    k.file + " beside it (" + beside + "); name one with " + k.option + " FILE");
  img.bytes = ReadFileBytes(beside);
  img.name = img.path = beside;
  return img;
}

}  // namespace

LoadedImage LoadStub(const std::string& given) { return Load(kStub, given); }
LoadedImage LoadReferenceLibrary(const std::string& given) { return Load(kLibrary, given); }
std::string StubInputPath(const std::string& given) { return InputPath(kStub, given); }
std::string ReferenceLibraryInputPath(const std::string& given) { return InputPath(kLibrary, given); }

}  // namespace dariza::pack
