// The installer's own file, opened once at start-up and held until the
// process ends. Everything the run takes from its package comes through
// this one handle: the trailer and the signed part's end, the digests, the
// resource library and the licence, the payload, and the copy "dariza.exe"
// that the continuation runs. The name is never opened again, so the file
// that was checked is the file that is used.
//
// The handle reads and shares reading only: while an installer runs, no
// other program can open its file for writing or deleting, nor rename it,
// move it or put another file at its name (a deployment tool that removes
// the installer when it is done must wait for the process to end).
#pragma once
#include <string>

#include "package/FileStream.h"

namespace dariza {

// Opens `path` (the program's own file, Ctx.ExePath); a failure is kept
// and raised by the first use ("Cannot open file %s").
void OpenInstallerFile(const std::string& path);

// The handle, or InstallError when it did not open.
FileStream& InstallerFile();

}  // namespace dariza
