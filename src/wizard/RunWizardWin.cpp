// The interactive mode: the setup form is made with its window hidden,
// prepared, shown, and its message loop runs until it closes.
#include <windows.h>

#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "ui/MirrorWin.h"
#include "wizard/SetupForm.h"
#include "wizard/Wizard.h"
#include "wizard/WizardHostWin.h"

namespace dariza {

RunEnd RunWizard() {
  WizardHostWin host;
  TSetupForm form(host);
  ui::WindowMirror mirror(form);
  if (!mirror.Create()) {
    // No display, or no desktop: a wizard nobody sees installs nothing, and
    // the run says so instead of ending as if it had.
    LogF("wizard window not created: %s; the wizard cannot be shown, so nothing is installed "
         "(an unattended installation takes -s)",
         LogError(GetLastError()).c_str());
    return RunEnd::Failed;
  }
  host.SetMirror(&mirror);
  bool goOn = false;
  try {
    goOn = form.PrepareWizard();
  } catch (const std::exception& e) {
    mirror.ShowError(e.what());
    goOn = true;
  }
  // A registered product refused the installation: nothing was shown.
  if (!goOn) {
    LogLine("wizard: the installation is refused, a registered older product is found");
    return RunEnd::Refused;
  }
  mirror.Show();
  ui::RunMessageLoop();
  return WizardRunEnd(Ctx.RestartStarted, Ctx.SequenceDone, Ctx.WriteFailed != 0, Ctx.WizardErrorShown);
}

}  // namespace dariza
