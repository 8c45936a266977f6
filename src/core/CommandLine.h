// The installer's command line: the tokenizer and the argument scan that
// pick the run mode.
#pragma once
#include <string>
#include <vector>

#include "core/CodePage.h"

namespace dariza {

// Splits a raw command line into arguments. Separators are runs of characters
// whose code is at most 32; a double quote starts a run that may hold blanks
// and ends at the next double quote (quotes dropped); a pair of double quotes
// at the start of an argument is skipped. Element 0 is the program's path.
std::vector<std::string> TokenizeCommandLine(const std::string& cmdline);

enum class RunMode { Wizard, Silent, Continuation };

struct ArgumentScan {
  RunMode mode = RunMode::Wizard;
  bool silent = false;
  std::string resultFilePath;   // "-f2": empty when not given
  bool setupDirGiven = false;   // "path" or the continuation folder
  std::string setupDir;
  std::string logFilePath;      // "-log": empty when not given
  bool installerCodes = false;  // "-msicodes": the exit codes management agents read (ExitCodes.h)
};

// The argument that switches to those exit codes: every argument that begins
// with it, letter case ignored, like "-f2" (the rest of it is not read).
extern const char kInstallerCodesArg[];  // "-msicodes"

// `args` includes argument 0. "path" counts only while `alreadyInstalled` is
// false. Continuation mode: exactly two arguments after argument 0, the first
// exactly "-reboot"; then nothing else is examined. The 255-byte cuts of
// "-f2", "-log" and "path" leave out a character of `cp` they would split.
ArgumentScan ScanArguments(const std::vector<std::string>& args, bool alreadyInstalled, const CodePage& cp);
#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline ArgumentScan ScanArguments(const std::vector<std::string>& args, bool alreadyInstalled) {
  return ScanArguments(args, alreadyInstalled, CodePage());
}
#endif

// The command line as the step log shows it: every argument the scan knows
// ("-s", "-f2...", "path...", "-log...", "-msicodes", and both of a continuation) as it
// was given, any other one only by its length, since nothing the installer
// does not understand should reach a file others read. Arguments holding
// blanks are quoted.
std::string CommandLineForLog(const std::vector<std::string>& args);

}  // namespace dariza
