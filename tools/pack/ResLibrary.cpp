// Configuring the reference resource library.
#include "ResLibrary.h"

#include <set>

#include "FileIo.h"
#include "FileList.h"
#include "PackError.h"
#include "PeFile.h"
#include "core/InstallError.h"
#include "core/ResBundle.h"

namespace dariza::pack {

ImageSpec ParseImageOption(const std::string& arg) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
    throw PackError("--image wants NAME=FILE, got '" + arg + "'");
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

std::string DefaultReferenceLibrary() { return JoinPath(SelfDirectory(), "OstraRes.dll"); }

void CheckLibraryFile(const std::vector<uint8_t>& dll, const std::string& what) {
  PeInfo pe;
  std::string why = ParsePe(dll.data(), dll.size(), pe);
  if (!why.empty()) throw PackError(what + ": " + why);
  if (!pe.isDll) throw PackError(what + ": a PE file but not a DLL");
  if (pe.machine != 0x14C) throw PackError(what + ": not a 32-bit x86 DLL");
}

std::vector<uint8_t> MakeResourceLibrary(const std::string& referenceLibrary, const std::string& textPath,
                                         const std::vector<ImageSpec>& images) {
  std::vector<uint8_t> dll = ReadFileBytes(referenceLibrary);
  CheckLibraryFile(dll, referenceLibrary);
  ResBundle old;
  size_t start = 0;
  if (FindResBundle(dll.data(), dll.size(), old, start)) dll.resize(start);

  ResBundle b;
  b.text = ReadFileText(textPath);
  if (b.text.find('\0') != std::string::npos)
    throw PackError(textPath + ": the resource text holds a zero byte, which the library's C interface cannot serve");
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
    std::string why = CheckBmp(d.bmp.data(), d.bmp.size(), layout);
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
  return dll;
}

}  // namespace dariza::pack
