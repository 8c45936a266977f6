// Starting the tools the builder drives (openssl, the signing tool) and
// waiting for them. POSIX: posix_spawn (ProcessPosix.cpp); Windows:
// CreateProcessW with a quoted command line (ProcessWin.cpp). Either way an
// interruption ends the running tool first (SignalCleanup.h).
#pragma once
#include <string>
#include <vector>

namespace dariza::pack {

// Runs a program with `args` (args[0] is looked up in PATH), its standard
// output and error kept in `outputFile` and its input empty. `secret`, when
// not empty, reaches the child through a pipe and nowhere else: on POSIX as
// its descriptor 3 (name it "/dev/fd/3"), on Windows as its standard input.
// Returns the exit status, -1 when it could not be started.
int RunTool(const std::vector<std::string>& args, const std::string& outputFile, const std::string& secret = "");

// The program's full path when `name` is found in PATH (on Windows with
// its ".exe"), else "".
std::string FindProgram(const std::string& name);

}  // namespace dariza::pack
