// The session test's decision; see SessionRules.h.
#include "core/SessionRules.h"

namespace dariza {

SessionSight SessionSightFor(bool stationVisible, bool sessionKnown, uint32_t session, uint32_t major) {
  if (!stationVisible) return SessionSight::kHiddenStation;
  if (sessionKnown && session == 0 && major >= 6) return SessionSight::kSessionZero;
  return SessionSight::kVisible;
}

}  // namespace dariza
