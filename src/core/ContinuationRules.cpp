// The continuation command, its fitting, the restart count, aside names.
#include "core/ContinuationRules.h"

#include "core/Quoted.h"

namespace dariza {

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

RestartPlan PlanRestartPath(int restarts, const std::string& tempDir, const std::string& setupDir,
                            const std::string& shortTempDir, const std::string& shortSetupDir) {
  RestartPlan plan;
  plan.restarts = restarts;
  plan.chainStopped = !MayScheduleContinuation(restarts);
  if (!plan.chainStopped) {
    plan.command = FitContinuationCommand(tempDir, setupDir, shortTempDir, shortSetupDir);
    plan.commandTooLong = plan.command.text.empty();
    if (plan.commandTooLong) return plan;
  }
  // The continuation first: a run whose continuation cannot be stored
  // stops nothing of the installed product.
  plan.steps = {RestartStep::kScheduleContinuation, RestartStep::kUnregisterCom, RestartStep::kRemoveMainService,
                RestartStep::kRemoveDriver};
  return plan;
}

bool IsInUseError(unsigned long error) {
  constexpr unsigned long kAccessDenied = 5, kSharingViolation = 32, kLockViolation = 33, kUserMappedFile = 1224;
  return error == kAccessDenied || error == kSharingViolation || error == kLockViolation || error == kUserMappedFile;
}

std::string AsideFileName(const std::string& target, int attempt) { return target + ".old" + std::to_string(attempt); }

}  // namespace dariza
