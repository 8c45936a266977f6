// The dariza-pack command line: build, list, verify, extract, sign, library.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace dariza::pack {

// What the program's standard error is attached to.
struct Console {
  bool errTerminal = false;  // a terminal (or a Windows console): progress as a bar redrawn in place
};

// Runs one command; `args` excludes the program name. Returns the exit code:
// 0 success, 1 failure (a FAILED verdict included), 2 a usage error.
int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const Console& console = {});

}  // namespace dariza::pack
