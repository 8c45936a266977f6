// The version text (Version.h). DARIZA_VERSION comes from the project's
// version in CMake.
#include "package/Version.h"

#include "images/Images.h"
#include "package/Sha256.h"

#ifndef DARIZA_VERSION
#define DARIZA_VERSION "unknown"
#endif

namespace dariza::pack {

namespace {

#if defined(_WIN32)
constexpr const char* kHost = "Windows x86-64";
#else
constexpr const char* kHost = "Linux x86-64";
#endif

std::string Line(const char* name, const ImageBytes& img) {
  if (!img.size) return std::string(name) + ": not built in (give it by its option)\n";
  return std::string(name) + ": sha256 " + Sha256Hex(img.data, img.size) + ", " + std::to_string(img.size) +
         " bytes (built in)\n";
}

}  // namespace

std::string VersionText() {
  return std::string("dariza-pack ") + DARIZA_VERSION + " (" + kHost + ")\n" + Line("setup.exe", BuiltInStub()) +
         Line("OstraRes.dll", BuiltInLibrary());
}

}  // namespace dariza::pack
