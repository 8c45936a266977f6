// The project file: one "key = value" file naming everything a build needs,
// paths relative to the project file's folder.
#pragma once
#include <string>

#include "package/PackageBuilder.h"
#include "sign/Signer.h"

namespace dariza::pack {

struct Project {
  BuildOptions build;
  SignOptions sign;  // input/output are filled in by the build command
};

// Throws PackError "FILE:LINE: message" for an unknown or repeated key, a
// line without "=", or a bad yes/no value.
Project LoadProject(const std::string& path);
Project ParseProject(const std::string& text, const std::string& name, const std::string& baseDir);

}  // namespace dariza::pack
