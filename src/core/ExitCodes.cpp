// The exit code of each way a run ends.
#include "core/ExitCodes.h"

namespace dariza {

int ExitCodeFor(RunEnd end, bool installerCodes) {
  switch (end) {
    case RunEnd::Completed: return 0;
    case RunEnd::RestartNeeded: return installerCodes ? 3010 : 0;   // ERROR_SUCCESS_REBOOT_REQUIRED
    case RunEnd::RestartStarted: return installerCodes ? 1641 : 0;  // ERROR_SUCCESS_REBOOT_INITIATED
    case RunEnd::SecondInstaller: return installerCodes ? 1618 : 0; // ERROR_INSTALL_ALREADY_RUNNING
    case RunEnd::Failed: return installerCodes ? 1603 : 1;          // ERROR_INSTALL_FAILURE
    case RunEnd::WizardError:
    case RunEnd::Refused: return installerCodes ? 1603 : 0;
    case RunEnd::Cancelled: return installerCodes ? 1602 : 0;       // ERROR_INSTALL_USEREXIT
    case RunEnd::Continuation: return 2;
  }
  return installerCodes ? 1603 : 1;
}

RunEnd WizardRunEnd(bool restartStarted, bool sequenceDone, bool writeFailed, bool errorShown) {
  if (restartStarted) return RunEnd::RestartStarted;
  if (sequenceDone) return writeFailed ? RunEnd::RestartNeeded : RunEnd::Completed;
  return errorShown ? RunEnd::WizardError : RunEnd::Cancelled;
}

}  // namespace dariza
