// What `dariza-pack --version` prints: the builder's version and host, and
// the SHA-256 digest and size of each built-in image, so a release engineer
// can tell which stub and library a build will carry.
#pragma once
#include <string>

namespace dariza::pack {

std::string VersionText();

}  // namespace dariza::pack
