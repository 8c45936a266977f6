// The dariza-pack command line: the commands' table, the usage made from it
// and the run of one command.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace dariza::pack {

// What the program's standard error is attached to.
struct Console {
  bool errTerminal = false;  // a terminal (or a Windows console): progress as a bar redrawn in place
};

// One command: `args` includes the command's name; returns the exit code.
using CommandHandler = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                               const Console& console);

struct PackCommand {
  const char* name;     // "build"
  const char* summary;  // its line in the usage (and in BUILDER.md's synopsis)
  const char* help;     // what 'dariza-pack NAME --help' prints
  CommandHandler run;
};

// Every command, in the order the usage lists them (Cli.cpp's `kCommands`).
std::vector<const PackCommand*> PackCommands();

// What 'dariza-pack --help' prints: the commands with their summaries.
std::string UsageText();

// Runs one command; `args` excludes the program name. Returns the exit code:
// 0 success, 1 failure (a FAILED verdict included), 2 a usage error.
int RunPack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const Console& console = {});

}  // namespace dariza::pack
