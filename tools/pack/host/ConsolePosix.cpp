// The command line and standard streams on POSIX hosts: nothing to convert.
#include <unistd.h>

#include "host/Console.h"

namespace dariza::pack {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void PrepareConsole() {}

void RestoreConsoleOutput() {}

bool StderrIsTerminal() { return isatty(2) == 1; }

}  // namespace dariza::pack
