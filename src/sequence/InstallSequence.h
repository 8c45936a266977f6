// The two halves of an installation run: the payload on disk, then the
// result file and the system actions (or the restart path).
#pragma once
#include "context/InstallContext.h"

namespace dariza {

bool StartInstall(InstallUi* ui);
void RunInstallSequence();

}  // namespace dariza
