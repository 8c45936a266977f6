// The real setup form on a FakeHost, for the wizard's native tests.
#pragma once
#include <memory>

#include "wizard/SetupForm.h"
#include "wizard_fake_host.h"

namespace dariza::test {

struct WizardForm {
  FakeHost host;
  FocusWatch focus{host};
  std::unique_ptr<TSetupForm> form;
  // Makes the form, watching where it puts the focus, and prepares the
  // wizard; false when it does not start.
  bool Prepare() {
    form = std::make_unique<TSetupForm>(host);
    focus.Attach(*form);
    return form->PrepareWizard();
  }
  int Page() const { return form->NB->PageIndex(); }
};

}  // namespace dariza::test
