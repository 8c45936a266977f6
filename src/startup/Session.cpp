// The window station and desktop test.
#include "startup/Session.h"

#include <windows.h>

#include "context/StepLog.h"
#include "core/SessionRules.h"
#include "win/System.h"

namespace dariza {

SessionView SessionShowsWindows() {
  SessionView v;
  // Neither handle is closed: both belong to the process and its thread.
  HWINSTA station = GetProcessWindowStation();
  if (!station) {
    v.why = "the process has no window station: error " + LogError(GetLastError());
    return v;
  }
  char name[256] = {};
  DWORD needed = 0;
  if (!GetUserObjectInformationA(station, UOI_NAME, name, sizeof name - 1, &needed)) name[0] = '\0';
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) {
    v.why = std::string("the flags of its window station ") + name + " cannot be read: error " +
            LogError(GetLastError());
    return v;
  }
  DWORD session = 0;
  const bool sessionKnown = ProcessIdToSessionId(GetCurrentProcessId(), &session) != 0;
  const unsigned long major = ReportedWindowsMajor();
  switch (SessionSightFor((flags.dwFlags & WSF_VISIBLE) != 0, sessionKnown, session, major)) {
    case SessionSight::kHiddenStation:
      v.why = std::string("its window station ") + name + " is not the interactive one (no WSF_VISIBLE)";
      return v;
    case SessionSight::kSessionZero:
      v.why = std::string("it runs in session 0, which no one sees since Windows 6 (its window station ") + name +
              ", major version " + std::to_string(major) + ")";
      return v;
    case SessionSight::kVisible: break;
  }
  if (!GetThreadDesktop(GetCurrentThreadId())) {
    v.why = "it has no desktop: error " + LogError(GetLastError());
    return v;
  }
  v.visible = true;
  return v;
}

}  // namespace dariza
