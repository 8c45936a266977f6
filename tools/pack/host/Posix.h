// POSIX side of the builder's hosts: what the *Posix.cpp files of host/
// share. Only they include this.
#pragma once
#ifndef _WIN32
#include <sys/types.h>

#include <string>

namespace dariza::pack {

// strerror(errno), the text of the last failed call.
std::string Errno();
// What a file of this mode is, for a message: "a folder", "a FIFO (named
// pipe)", ..., "not a regular file".
std::string FileKind(mode_t mode);

}  // namespace dariza::pack
#endif
