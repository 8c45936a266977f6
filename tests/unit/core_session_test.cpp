// Whether anyone can see the installer's windows: the station's flag, the
// session and the Windows version together.
#include <gtest/gtest.h>

#include "core/SessionRules.h"

using namespace dariza;

TEST(SessionSight, StationSessionAndVersion) {
  struct Case {
    bool stationVisible, sessionKnown;
    uint32_t session, major;
    SessionSight sight;
  } cases[] = {
      // A user's desktop, on every version.
      {true, true, 1, 5, SessionSight::kVisible},
      {true, true, 1, 6, SessionSight::kVisible},
      {true, true, 2, 10, SessionSight::kVisible},
      // XP and Server 2003: session 0 is the console's, seen by its user.
      {true, true, 0, 5, SessionSight::kVisible},
      // Vista and later: session 0 holds services only, even its WinSta0.
      {true, true, 0, 6, SessionSight::kSessionZero},
      {true, true, 0, 10, SessionSight::kSessionZero},
      // A version that could not be read (0) is taken as the older rule.
      {true, true, 0, 0, SessionSight::kVisible},
      // The session unknown: the station's flag decides.
      {true, false, 0, 10, SessionSight::kVisible},
      // A hidden station stays hidden whatever the session and version.
      {false, true, 1, 5, SessionSight::kHiddenStation},
      {false, true, 0, 10, SessionSight::kHiddenStation},
      {false, false, 0, 6, SessionSight::kHiddenStation},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SessionSightFor(c.stationVisible, c.sessionKnown, c.session, c.major), c.sight)
        << c.stationVisible << c.sessionKnown << " session " << c.session << " major " << c.major;
}
