// The installer's command line: the tokenizer and the argument scan that
// pick the run mode.
#include "core/CommandLine.h"

#include "core/Text.h"

namespace dariza {

namespace {

bool IsSeparator(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }
bool IsArgChar(char c) { return static_cast<unsigned char>(c) > 32; }

// Reads one argument starting at `p`; returns the position after it. The
// system hands the line over as a C string, so a zero byte ends it.
size_t NextArgument(const std::string& line, size_t p, std::string& arg) {
  arg.clear();
  const size_t n = line.size();
  auto at = [&](size_t i) { return i < n ? line[i] : '\0'; };
  for (;;) {
    while (IsSeparator(at(p))) ++p;
    if (at(p) == '"' && at(p + 1) == '"') {
      p += 2;  // an empty pair of quotes ahead of an argument is dropped
    } else {
      break;
    }
  }
  while (IsArgChar(at(p))) {
    if (at(p) == '"') {
      ++p;
      while (at(p) != '\0' && at(p) != '"') arg += line[p++];
      if (at(p) == '"') ++p;
    } else {
      arg += line[p++];
    }
  }
  return p;
}

}  // namespace

const char kInstallerCodesArg[] = "-msicodes";

std::vector<std::string> TokenizeCommandLine(const std::string& cmdline) {
  std::vector<std::string> args;
  std::string arg;
  size_t p = 0;
  for (;;) {
    p = NextArgument(cmdline, p, arg);
    // Only the end of the line yields an empty argument.
    if (arg.empty()) break;
    args.push_back(arg);
  }
  if (args.empty()) args.emplace_back();  // argument 0 always exists
  return args;
}

ArgumentScan ScanArguments(const std::vector<std::string>& args, bool alreadyInstalled, const CodePage& cp) {
  ArgumentScan scan;
  if (args.size() == 3 && args[1] == "-reboot") {
    scan.mode = RunMode::Continuation;
    scan.setupDirGiven = true;
    scan.setupDir = args[2];
    return scan;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (SameText(a, "-s", cp)) scan.silent = true;
    if (StartsWithText(a, "-f2", cp)) scan.resultFilePath = CutBytes(a, 3, 255, cp);
    if (StartsWithText(a, "-log", cp)) scan.logFilePath = CutBytes(a, 4, 255, cp);
    if (StartsWithText(a, kInstallerCodesArg, cp)) scan.installerCodes = true;
    if (!alreadyInstalled && StartsWithText(a, "path", cp)) {
      scan.setupDirGiven = true;
      scan.setupDir = CutBytes(a, 4, 255, cp);
    }
  }
  scan.mode = scan.silent ? RunMode::Silent : RunMode::Wizard;
  return scan;
}

std::string CommandLineForLog(const std::vector<std::string>& args) {
  const bool continuation = args.size() == 3 && args[1] == "-reboot";
  std::string line;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool known = i == 0 || continuation || SameText(a, "-s") || StartsWithText(a, "-f2") ||
                       StartsWithText(a, "path") || StartsWithText(a, "-log") ||
                       StartsWithText(a, kInstallerCodesArg);
    if (i > 0) line += ' ';
    if (!known)
      line += "<ignored argument, " + std::to_string(a.size()) + " characters>";
    else if (a.find_first_of(" \t") != std::string::npos || a.empty())
      line += '"' + a + '"';
    else
      line += a;
  }
  return line;
}

}  // namespace dariza
