// The window station and desktop test.
#include "startup/Session.h"

#include <windows.h>

#include "context/StepLog.h"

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
  if (!(flags.dwFlags & WSF_VISIBLE)) {
    v.why = std::string("its window station ") + name + " is not the interactive one (no WSF_VISIBLE)";
    return v;
  }
  if (!GetThreadDesktop(GetCurrentThreadId())) {
    v.why = "it has no desktop: error " + LogError(GetLastError());
    return v;
  }
  v.visible = true;
  return v;
}

}  // namespace dariza
