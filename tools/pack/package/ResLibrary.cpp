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

void CheckLibraryFile(const std::vector<uint8_t>& dll, const std::string& what, unsigned codePage) {
  const AnsiCodec& codec = AnsiCodec::Get(codePage);
  std::string why = CheckResourceLibrary(dll.data(), dll.size(), codec.Page());
  if (!why.empty()) throw PackError(what + ": " + ShowAnsi(why, codec));
  ResBundle b;
  DecodeResBundle(dll.data(), dll.size(), b);
  const TextFault links = CheckShortcutLinks(b.text, codec.Page());
  if (!links.why.empty())
    throw PackError(what + ": resource text line " + std::to_string(links.line) + ": " + ShowAnsi(links.why, codec));
}

std::vector<uint8_t> MakeResourceLibrary(const std::string& referenceLibrary, const std::string& textPath,
                                         const std::vector<ImageSpec>& images, bool forPackage,
                                         const TextReading& reading) {
  return MakeResourceLibrary(ReadFileBytes(referenceLibrary), referenceLibrary, textPath, images, forPackage,
                             reading);
}

std::vector<uint8_t> MakeResourceLibrary(std::vector<uint8_t> dll, const std::string& referenceName,
                                         const std::string& textPath, const std::vector<ImageSpec>& images,
                                         bool forPackage, const TextReading& reading) {
  const AnsiCodec& codec = reading.Codec();
  std::string why = CheckLibraryImage(dll.data(), dll.size());
  if (!why.empty()) throw PackError(referenceName + ": " + why);
  // A new configuration would break the signature and leave its table
  // dangling: a library is configured unsigned and signed as configured.
  if (LibraryIsSigned(dll.data(), dll.size()))
    throw PackError(referenceName +
                    " is signed; configure the unsigned reference library, then sign the configured one");
  ResBundle old;
  size_t start = 0;
  if (FindResBundle(dll.data(), dll.size(), old, start)) dll.resize(start);

  ResBundle b;
  b.text = ReadAnsiText(textPath, reading);
  TextFault text = forPackage ? CheckResourceText(b.text, codec.Page()) : CheckTextServable(b.text);
  if (forPackage && text.why.empty()) text = CheckShortcutLinks(b.text, codec.Page());
  if (!text.why.empty())
    throw PackError(textPath + (text.line ? ":" + std::to_string(text.line) : std::string()) + ": " +
                    ShowAnsi(text.why, codec));
  std::set<std::string> names;
  for (const ImageSpec& img : images) {
    const std::string name = AnsiFromArgument(img.name, "image name '" + img.name + "'", reading);
    std::string folded;
    for (size_t i = 0, n = 0; i < name.size(); i += n) {
      const int32_t cp = codec.DecodeAt(name, i, n);
      if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))
        throw PackError("image name '" + ShowAnsi(name, codec) + "' has a byte that is not a printable character of " +
                        codec.Label());
      folded += n == 1 ? std::string(1, char(codec.Upper(static_cast<unsigned char>(name[i])))) : name.substr(i, n);
    }
    if (!names.insert(folded).second) throw PackError("image name given twice: '" + ShowAnsi(name, codec) + "'");
    ResImageData d;
    d.name = name;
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
