// Fuzzes the command-line tokenizer and the argument scan, and the round trip
// of the stored continuation command; and the step log's rules over the same
// bytes: the command line as logged, the "-log" path check, the kept sections.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "core/CommandLine.h"
#include "core/ContinuationRules.h"
#include "core/StepLogRules.h"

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
    FUZZ_CHECK(s.logFilePath.size() <= 255);
    RefuseLogPath(s.logFilePath);
    if (s.mode == RunMode::Continuation) {
      FUZZ_CHECK(args.size() == 3 && args[1] == "-reboot" && s.setupDir == args[2] && s.resultFilePath.empty());
      FUZZ_CHECK(s.logFilePath.empty());
    } else {
      FUZZ_CHECK(s.setupDir.size() <= 255);
      FUZZ_CHECK(s.silent == (s.mode == RunMode::Silent));
      if (installed) FUZZ_CHECK(!s.setupDirGiven);
    }
  }

  // Every argument the scan does not know is logged by its length only.
  auto lower = [](std::string t) {
    for (char& c : t)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return t;
  };
  size_t unknown = 0;
  for (size_t i = 1; i < args.size() && !(args.size() == 3 && args[1] == "-reboot"); ++i) {
    const std::string a = lower(args[i]);
    if (a != "-s" && a.compare(0, 3, "-f2") != 0 && a.compare(0, 4, "path") != 0 && a.compare(0, 4, "-log") != 0)
      ++unknown;
  }
  const std::string logged = CommandLineForLog(args);
  size_t marks = 0;
  for (size_t pos = logged.find("<ignored argument, "); pos != std::string::npos;
       pos = logged.find("<ignored argument, ", pos + 1))
    ++marks;
  FUZZ_CHECK(marks >= unknown);

  // The kept sections are a tail of the log that starts with a section (an
  // unfinished last line gets its line end).
  auto endsWith = [&](const std::string& t) {
    return line.size() >= t.size() && line.compare(line.size() - t.size(), t.size(), t) == 0;
  };
  for (int keep : {1, 3}) {
    const std::string kept = KeepLastSections(line, keep);
    if (kept.empty()) continue;
    FUZZ_CHECK(kept.compare(0, 5, kSectionMark) == 0);
    FUZZ_CHECK(endsWith(kept) || (kept.size() >= 2 && endsWith(kept.substr(0, kept.size() - 2))));
  }

  // Any folder without quotes or zero bytes survives the continuation command.
  if (!line.empty() && line.find('"') == std::string::npos && line.find('\0') == std::string::npos) {
    const ArgumentScan s = ScanArguments(TokenizeCommandLine(ContinuationCommand("C:\\windows\\temp", line)), false);
    FUZZ_CHECK(s.mode == RunMode::Continuation && s.setupDir == line);
  }
  return 0;
}
