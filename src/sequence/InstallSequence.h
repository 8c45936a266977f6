// The two halves of an installation run: the payload on disk, then the
// result file and the system actions (or the restart path).
//
// Which run modes (`Ctx.Mode`) reach them:
//   silent        StartInstall(nullptr), then RunInstallSequence at once;
//   continuation  the same, with no result file (the continuation command
//                 carries no "-f2");
//   wizard        StartInstall(the wizard) from its progress page, and
//                 RunInstallSequence when its completion page closes; a
//                 wizard left before the progress page reaches neither.
// In every mode RunInstallSequence takes the completion path when every
// payload file was written (`WriteFailed` 0) and the restart path otherwise:
// the mode decides when the sequence runs, `WriteFailed` which path it takes.
#pragma once
#include "context/InstallContext.h"

namespace dariza {

// The payload on disk: decoded into "dariza.tmp", its directory read and
// every file written (`ui` is the running wizard, or none).
bool StartInstall(InstallUi* ui);
// The result file, then the completion path or the restart path.
void RunInstallSequence();

}  // namespace dariza
