// The dariza-pack command line: build, list, verify, extract, sign, library.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace dariza::pack {

// Runs one command; `args` excludes the program name. Returns the exit code:
// 0 success, 1 failure (a FAILED verdict included), 2 a usage error.
int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dariza::pack
