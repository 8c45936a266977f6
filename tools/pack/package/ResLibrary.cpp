// Configuring the reference resource library.
#include "package/ResLibrary.h"

#include <set>

#include "core/InstallError.h"
#include "core/ResBundle.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "package/FileList.h"
#include "package/LibraryCheck.h"

namespace dariza::pack {

ImageSpec ParseImageOption(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
    throw PackError("--image wants NAME=FILE, got '" + arg + "'");
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::string DefaultReferenceLibrary() { return JoinPath(SelfDirectory(), "OstraRes.dll"); }

void CheckLibraryFile(const std::vector<uint8_t>& dll, const std::string& what) {
  std::string why = CheckResourceLibrary(dll.data(), dll.size());
  if (!why.empty()) throw PackError(what + ": " + why);
}

std::vector<uint8_t> MakeResourceLibrary(const std::string& referenceLibrary, const std::string& textPath,
                                         const std::vector<ImageSpec>& images, bool forPackage) {
  std::vector<uint8_t> dll = ReadFileBytes(referenceLibrary);
  std::string why = CheckLibraryImage(dll.data(), dll.size());
  if (!why.empty()) throw PackError(referenceLibrary + ": " + why);
  ResBundle old;
  size_t start = 0;
  if (FindResBundle(dll.data(), dll.size(), old, start)) dll.resize(start);

  ResBundle b;
  b.text = ReadFileText(textPath);
  const TextFault text = forPackage ? CheckResourceText(b.text) : CheckTextServable(b.text);
  if (!text.why.empty())
    throw PackError(textPath + (text.line ? ":" + std::to_string(text.line) : std::string()) + ": " + text.why);
  std::set<std::string> names;
  for (const ImageSpec& img : images) {
    std::string folded;
    for (char c : img.name) {
      if (!IsPrintableAnsi(static_cast<unsigned char>(c)))
        throw PackError("image name '" + img.name + "' has a byte that is not a printable Windows-1252 character");
      folded += char(Cp1252Upper(static_cast<unsigned char>(c)));
    }
    if (!names.insert(folded).second) throw PackError("image name given twice: '" + img.name + "'");
    ResImageData d;
    d.name = img.name;
    d.bmp = ReadFileBytes(img.path);
    BmpLayout layout;
    why = CheckBmp(d.bmp.data(), d.bmp.size(), layout);
    if (!why.empty()) throw PackError(img.path + ": " + why);
    b.images.push_back(std::move(d));
  }
  std::vector<uint8_t> bundle;
  try {
    bundle = EncodeResBundle(b);
  } catch (const InvalidInput& e) {
    throw PackError(std::string("resource bundle: ") + e.what());
  }
  dll.insert(dll.end(), bundle.begin(), bundle.end());
  if (dll.size() > kResLibraryFileMax)
    throw PackError("the configured library would have " + std::to_string(dll.size()) +
                    " bytes; the library reads at most 256 MiB of its own file");
  return dll;
}

}  // namespace dariza::pack
