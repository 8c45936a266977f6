// The interactive mode: creates the setup form, prepares it from the
// context and runs its message loop until it closes.
#pragma once
#include "core/ExitCodes.h"

namespace dariza {

// How the wizard ended: Failed when its window cannot be made, Refused when
// its preparation refuses the installation, else what the run left
// (WizardRunEnd).
RunEnd RunWizard();

}  // namespace dariza
