// A new product's first project: what `dariza-pack new FOLDER` writes. The
// project file, the file list, the licence and a stand-in payload file come
// from template/ (carried inside dariza-pack, EmbedFiles.cmake); the
// resource text is written from the table of keys (package/ResourceKeys.h),
// every key with a note. It builds and installs as it is.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace dariza::pack {

// A file carried inside the program, as the build embedded it.
struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};

// The project file of a starter, the one `build --project` takes.
constexpr const char* kStarterProject = "setup.project";

struct StarterFile {
  std::string name;
  std::string bytes;
};

// Every file of a starter, in the order they are written.
std::vector<StarterFile> StarterFiles();

// The starter's resource text (CR LF lines).
std::string StarterResourceText();

// Writes the starter into `folder` (made when missing; an existing one must
// be empty). Throws PackError; nothing is left behind on failure.
std::vector<StarterFile> WriteStarter(const std::string& folder);

}  // namespace dariza::pack
