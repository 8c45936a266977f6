// The interactive mode: the setup form is made with its window hidden,
// prepared, shown, and its message loop runs until it closes.
#include <windows.h>

#include "context/StepLog.h"
#include "ui/MirrorWin.h"
#include "wizard/SetupForm.h"
#include "wizard/Wizard.h"
#include "wizard/WizardHostWin.h"

namespace dariza {

int RunWizard() {
  WizardHostWin host;
  TSetupForm form(host);
  ui::WindowMirror mirror(form);
  if (!mirror.Create()) {
    LogF("wizard window not created: %s", LogError(GetLastError()).c_str());
    return 0;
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
    LogLine("wizard: the installation is refused, a registered older product is found; exit code 0");
    ExitProcess(0);
  }
  mirror.Show();
  ui::RunMessageLoop();
  return 0;
}

}  // namespace dariza
