// Whether anyone can see a process's windows, decided from what the system
// tells about its window station and session (startup/Session.cpp asks).
#pragma once
#include <cstdint>

namespace dariza {

enum class SessionSight {
  kVisible,
  // The window station is not the interactive one (no WSF_VISIBLE): a
  // service's own station, or one a task scheduler made.
  kHiddenStation,
  // Session 0 on Windows Vista and later: services only. Its "WinSta0" still
  // carries WSF_VISIBLE (an interactive service runs there), but no user's
  // desktop is ever shown from it, so a window there waits for ever.
  kSessionZero,
};

// `sessionKnown` false when ProcessIdToSessionId failed: the station's flag
// decides then. `major` is the major version Windows reports (5 on XP and
// Server 2003, where session 0 is the console's and can be seen).
SessionSight SessionSightFor(bool stationVisible, bool sessionKnown, uint32_t session, uint32_t major);

}  // namespace dariza
