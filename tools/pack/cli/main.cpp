// dariza-pack: builds, lists, verifies, extracts and signs installers.
#include <iostream>

#include "cli/Cli.h"
#include "host/Console.h"

int main(int argc, char** argv) {
  dariza::pack::PrepareConsole();
  dariza::pack::Console console;
  console.errTerminal = dariza::pack::StderrIsTerminal();
  return dariza::pack::RunPack(dariza::pack::ProgramArguments(argc, argv), std::cout, std::cerr, console);
}
