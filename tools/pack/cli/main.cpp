// dariza-pack: builds, lists, verifies, extracts and signs installers.
#include <iostream>

#include "cli/Cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return dariza::pack::RunPack(args, std::cout, std::cerr);
}
