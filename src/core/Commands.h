// Builders of the command lines and small texts the installer writes or
// starts, kept portable so their exact form is tested natively.
#pragma once
#include <string>
#include <vector>

namespace dariza {

// Grant of change access (read, write, execute, delete) to the Everyone group:
// "<systemDir>\cacls.exe "<path>" /g "<account>":c /e". The tool is named by
// its full path so a planted cacls.exe beside the installer is never run.
std::string GrantCommand(const std::string& systemDir, const std::string& path, const std::string& account);

// The five files that get the low integrity level, in order.
const std::vector<std::string>& LowIntegrityFiles();
// "<systemDir>\Icacls.exe "<setupDir>\<file>" /SetIntegrityLevel Level:L"
std::string IntegrityCommand(const std::string& systemDir, const std::string& setupDir, const std::string& file);

// ""<tempDir>\dariza.exe" -reboot "<setupDir>""
std::string ContinuationCommand(const std::string& tempDir, const std::string& setupDir);

// The longest command Windows runs from a RunOnce value (its limit is 260
// characters with the terminating zero).
constexpr size_t kMaxRunOnceCommand = 259;

struct FittedCommand {
  std::string text;         // empty: no form fits
  bool shortPaths = false;  // built from the short (8.3) forms
};

// The continuation command within kMaxRunOnceCommand: with the folders as
// they are when that fits, else with their short forms (an empty short form
// stands for one that is not available: that folder keeps its long form).
FittedCommand FitContinuationCommand(const std::string& tempDir, const std::string& setupDir,
                                     const std::string& shortTempDir, const std::string& shortSetupDir);

// Continuation runs in a row that may end on the restart path and still
// schedule the next one; the one after that stops the chain.
constexpr int kMaxContinuationRestarts = 3;

// The count of continuation runs in a row that ended on the restart path,
// as stored in the working folder: decimal digits; anything else reads as 0.
int ParseRestartCount(const std::string& text);
// Whether a run that brings the count to `restarts` schedules another one.
bool MayScheduleContinuation(int restarts);

// The name an in-use payload file is moved to, in its own folder, so the new
// file can take its place: "<target>.old<attempt>" (attempt 1, 2, ...).
std::string AsideFileName(const std::string& target, int attempt);
constexpr int kMaxAsideAttempts = 99;

// "[ResponseResult]\r\nResultCode=0\r\n" or "...ResultCode=-1\r\n".
std::string ResultFileText(bool writeFailed);

// ""<setupDir>\ostsrv.exe" /install /silent": quoted so a folder with blanks
// is not split by CreateProcess.
std::string ServiceInstallCommand(const std::string& setupDir);

// The registry object name for the security functions: root prefix
// ("CLASSES_ROOT\", "CURRENT_USER\", "MACHINE\", "USERS\") + path; other roots
// leave the path unchanged.
std::string RegistryObjectName(unsigned long rootHandleValue, const std::string& path);

// Tool numbers of the assistant shortcuts: index of the first of
// control.exe, uninst.exe, help.chm, ostsetu1.exe, logview.exe, ssview.exe,
// ostrasvr.exe, update.exe occurring in the lower-cased target; 0 when none.
int ToolIndex(const std::string& target);

}  // namespace dariza
