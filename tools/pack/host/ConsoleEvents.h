// What the Windows builder does on a console event (SignalCleanupWin.cpp),
// as a rule of its own so that every host's tests can check it: Wine
// delivers none of these events to a program without a console window.
//
// The system ends a console program 5 s after the window closes (and soon
// after the session ends) whatever its handler does, so the handler's wait
// for the child it ended must leave time to remove the files afterwards.
#pragma once
#include <cstdint>

namespace dariza::pack {

// The console control events (wincon.h's CTRL_*_EVENT values).
enum ConsoleEvent : uint32_t {
  kCtrlC = 0,
  kCtrlBreak = 1,
  kConsoleClose = 2,
  kLogoff = 5,
  kShutdown = 6,
};

struct ConsoleEventResponse {
  bool handled = false;     // the run is interrupted: child ended, files removed, process ended
  uint32_t childWaitMs = 0;  // how long to wait for the ended child before removing the files
};

// Ctrl+C and Ctrl+Break set no deadline: up to 5 s for the child. The
// window's closing, logoff and shutdown end the process within seconds:
// about 1 s. Any other event is left to the next handler.
ConsoleEventResponse RespondToConsoleEvent(uint32_t event);

}  // namespace dariza::pack
