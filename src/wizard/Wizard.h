// The interactive mode: creates the setup form, prepares it from the
// context and runs its message loop until it closes.
#pragma once

namespace dariza {

// Returns the process exit code (0); ends the process itself when the
// preparation refuses the installation.
int RunWizard();

}  // namespace dariza
