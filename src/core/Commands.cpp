// Builders of the command lines and small texts the installer writes or
// starts, kept portable so their exact form is tested natively.
#include "core/Commands.h"

namespace dariza {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string GrantCommand(const std::string& systemDir, const std::string& path, const std::string& account) {
  // Change access (":c") lets every account read, write and delete, but not
  // alter permissions or take ownership.
  return Quoted(systemDir + "\\cacls.exe") + " " + Quoted(path) + " /g " + Quoted(account) + ":c /e";
}

const std::vector<std::string>& LowIntegrityFiles() {
  static const std::vector<std::string> files = {"commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat",
                                                 "ostrah.ini"};
  return files;
}

std::string IntegrityCommand(const std::string& systemDir, const std::string& setupDir, const std::string& file) {
  return Quoted(systemDir + "\\Icacls.exe") + " " + Quoted(setupDir + "\\" + file) + " /SetIntegrityLevel Level:L";
}

std::string ContinuationCommand(const std::string& tempDir, const std::string& setupDir) {
  return Quoted(tempDir + "\\dariza.exe") + " -reboot " + Quoted(setupDir);
}

FittedCommand FitContinuationCommand(const std::string& tempDir, const std::string& setupDir,
                                     const std::string& shortTempDir, const std::string& shortSetupDir) {
  FittedCommand fitted;
  const std::string full = ContinuationCommand(tempDir, setupDir);
  if (full.size() <= kMaxRunOnceCommand) {
    fitted.text = full;
    return fitted;
  }
  const std::string shorter = ContinuationCommand(shortTempDir.empty() ? tempDir : shortTempDir,
                                                  shortSetupDir.empty() ? setupDir : shortSetupDir);
  if (shorter.size() <= kMaxRunOnceCommand) {
    fitted.text = shorter;
    fitted.shortPaths = true;
  }
  return fitted;
}

int ParseRestartCount(const std::string& text) {
  if (text.empty() || text.size() > 6) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool MayScheduleContinuation(int restarts) { return restarts < kMaxContinuationRestarts; }

std::string AsideFileName(const std::string& target, int attempt) { return target + ".old" + std::to_string(attempt); }

std::string ResultFileText(bool writeFailed) {
  return std::string("[ResponseResult]\r\nResultCode=") + (writeFailed ? "-1" : "0") + "\r\n";
}

std::string ServiceInstallCommand(const std::string& setupDir) {
  return Quoted(setupDir + "\\ostsrv.exe") + " /install /silent";
}

std::string RegistryObjectName(unsigned long rootHandleValue, const std::string& path) {
  switch (rootHandleValue) {
    case 0x80000000UL: return "CLASSES_ROOT\\" + path;
    case 0x80000001UL: return "CURRENT_USER\\" + path;
    case 0x80000002UL: return "MACHINE\\" + path;
    case 0x80000003UL: return "USERS\\" + path;
    default: return path;
  }
}

int ToolIndex(const std::string& target) {
  static const char* const kToolNames[] = {"control.exe", "uninst.exe",   "help.chm",     "ostsetu1.exe",
                                           "logview.exe", "ssview.exe",   "ostrasvr.exe", "update.exe"};
  std::string lower = target;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Table order decides, not where in the target a name occurs.
  for (int i = 0; i < static_cast<int>(sizeof kToolNames / sizeof kToolNames[0]); ++i)
    if (lower.find(kToolNames[i]) != std::string::npos) return i;
  return 0;
}

}  // namespace dariza
