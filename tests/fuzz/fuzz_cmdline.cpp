// Fuzzes the command-line tokenizer and the argument scan, and the round trip
// of the stored continuation command.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "core/CommandLine.h"
#include "core/Commands.h"

using namespace dariza;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto args = TokenizeCommandLine(line);
  FUZZ_CHECK(!args.empty());
  size_t total = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    // Quotes are always dropped; only argument 0 of an empty line is empty.
    FUZZ_CHECK(args[i].find('"') == std::string::npos);
    FUZZ_CHECK(!args[i].empty() || (i == 0 && args.size() == 1));
    total += args[i].size();
  }
  FUZZ_CHECK(total <= size);

  for (bool installed : {false, true}) {
    const ArgumentScan s = ScanArguments(args, installed);
    FUZZ_CHECK(s.resultFilePath.size() <= 255);
    if (s.mode == RunMode::Continuation) {
      FUZZ_CHECK(args.size() == 3 && args[1] == "-reboot" && s.setupDir == args[2] && s.resultFilePath.empty());
    } else {
      FUZZ_CHECK(s.setupDir.size() <= 255);
      FUZZ_CHECK(s.silent == (s.mode == RunMode::Silent));
      if (installed) FUZZ_CHECK(!s.setupDirGiven);
    }
  }

  // Any folder without quotes or zero bytes survives the continuation command.
  if (!line.empty() && line.find('"') == std::string::npos && line.find('\0') == std::string::npos) {
    const ArgumentScan s = ScanArguments(TokenizeCommandLine(ContinuationCommand("C:\\windows\\temp", line)), false);
    FUZZ_CHECK(s.mode == RunMode::Continuation && s.setupDir == line);
  }
  return 0;
}
