// Building an installer: stub image, LZMA payload block, resource library,
// optional licence text, trailer, and, for development builds, the reserved
// tail that stands in for the certificate table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/Trailer.h"
#include "package/Progress.h"
#include "package/ResLibrary.h"
#include "pe/StubFace.h"
#include "text/TextInput.h"

namespace dariza::pack {

// Bytes an unsigned development build appends after its trailer, so that the
// reader's search (6,556..6,576 bytes before the end) finds the trailer.
constexpr size_t kUnsignedTailSize = size_t(kCertTableMin);

struct BuildOptions {
  std::string stub;  // empty: the built-in setup.exe (package/BuiltIn.h)
  std::string fileList;
  std::string resourceText;  // with images: the library is made from the reference library
  std::vector<ImageSpec> images;
  std::string referenceLibrary;  // empty: the built-in OstraRes.dll
  std::string resourceLibrary;   // a ready library, used byte for byte
  std::string licence;           // optional
  bool unsignedTail = false;
  bool allowOutsideTargets = false;  // targets outside "$setupdir" and "$windows" allowed
  std::string output;
  // When the build goes to a temporary file first (a signed build): the
  // path it ends at, which must not be one of the inputs either.
  std::string finalOutput;
  std::vector<std::string> otherInputs;  // the project file, signing files
  FaceOptions face;  // the icon and version information written into the stub
  CompressionProgress* progress = nullptr;  // where the compression's progress goes; none when null
  // The code page the package's names and texts are in (recorded in the
  // stub's version resource unless it is 1252), and how the text inputs are
  // read (TextInput.h).
  unsigned codePage = 1252;
  TextEncoding textEncoding = TextEncoding::Auto;
  std::ostream* notices = nullptr;  // the lines that say an input was not UTF-8
};

struct BuildSummary {
  PackageTrailer trailer;
  int64_t fileSize = 0;
  size_t entries = 0;
  std::vector<std::string> warnings;  // LibraryWarnings of the library block
};

// The unsigned package `file` (its trailer at `trailerOffset` ending it, its
// blocks checked against the digest record) with `library` in place of its
// library block: the licence text after it moves, the trailer and the
// digest record say so, the program image keeps its size. Throws PackError
// naming `what`.
std::vector<uint8_t> WithLibraryBlock(const std::vector<uint8_t>& file, const PackageTrailer& t,
                                      int64_t trailerOffset, const std::vector<uint8_t>& library,
                                      const std::string& what);

// Builds the package at `o.output` (nothing is left there on failure). An
// output that is one of the inputs, or that exists and is not a regular
// file, is refused before anything is written. Throws PackError naming the
// fault.
BuildSummary BuildPackage(const BuildOptions& o);

}  // namespace dariza::pack
