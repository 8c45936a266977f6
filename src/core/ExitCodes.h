// How a run ended, and the exit code that tells it: the installer's own
// codes (0, 1, 2), or, with "-msicodes", the codes management agents read as
// they read those of Windows Installer packages.
#pragma once

namespace dariza {

enum class RunEnd {
  Completed,        // every payload file written, the completion path ran
  RestartNeeded,    // the restart path ran: the installation completes after a restart
  RestartStarted,   // the wizard asked Windows to restart, and Windows took it
  SecondInstaller,  // another installer holds one of the two mutex names
  Failed,           // an error ended the run, or the wizard could not be shown
  WizardError,      // the wizard showed an error that ended its installation, then was closed
  Cancelled,        // the wizard was closed before it installed anything
  Refused,          // the wizard refused: an older product is registered
  Continuation,     // a continuation run ended, on either path
};

// Without the switch: 0 for every end but Failed (1) and Continuation (2);
// a wizard's window closed ends with 0 whatever happened in it. With it:
// Completed 0, RestartNeeded 3010, RestartStarted 1641, SecondInstaller
// 1618, Failed, WizardError and Refused 1603, Cancelled 1602; Continuation
// keeps 2.
int ExitCodeFor(RunEnd end, bool installerCodes);

// How a wizard that was shown ended, from what the run left: a restart
// Windows took, then an installation sequence that ran to its end (on the
// completion or the restart path), then an error the wizard showed; a
// wizard closed with none of these was left before it installed.
RunEnd WizardRunEnd(bool restartStarted, bool sequenceDone, bool writeFailed, bool errorShown);

}  // namespace dariza
