// Which program file a command line starts, read as CreateProcess reads a
// command line without an application name, but taking full paths only: the
// installer then names that file itself, so no program is ever picked up from
// the installer's folder, the current folder or the PATH.
#pragma once
#include <string>
#include <vector>

#include "core/CodePage.h"

namespace dariza {

// The files the command line may mean, in the order CreateProcess tries them:
// a quoted first token is the program; without quotes each blank in turn may
// end it ("C:\Program Files\a.exe -x": "C:\Program", "C:\Program Files\a.exe",
// then the whole line). A bare file name stands for that file in `systemDir`;
// any other relative path is left out. ".exe" is added to a name without an
// extension. Empty when the line names no program by a full path. Paths are
// walked by the characters of `cp`.
std::vector<std::string> ProgramCandidates(const std::string& cmdline, const std::string& systemDir,
                                           const CodePage& cp);
#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline std::vector<std::string> ProgramCandidates(const std::string& cmdline, const std::string& systemDir) {
  return ProgramCandidates(cmdline, systemDir, CodePage());
}
#endif

}  // namespace dariza
