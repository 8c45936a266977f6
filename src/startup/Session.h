// Whether anyone can see the installer's windows. A management agent runs it
// as a service in session 0, or as a task whether or not a user is logged
// on: its window station is not the interactive one, so a wizard or an error
// box there is shown to nobody and waits for ever for a click.
#pragma once
#include <string>

namespace dariza {

struct SessionView {
  bool visible = false;
  std::string why;  // when not visible: what the system answered
};

// Visible when the process's window station is interactive (its UOI_FLAGS
// carry WSF_VISIBLE), the process is not in session 0 of Windows 6 or
// later (core/SessionRules.h), and the thread has a desktop.
SessionView SessionShowsWindows();

}  // namespace dariza
