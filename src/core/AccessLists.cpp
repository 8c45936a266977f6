// The single-instance decision; see AccessLists.h.
#include "core/AccessLists.h"

namespace dariza {

InstanceVerdict DecideSingleInstance(InstanceCalls& calls, bool sessionZero, bool windows6) {
  InstanceVerdict v;
  const MutexAnswer session = calls.SessionMutex();
  const bool sessionAnother = MutexMeansAnother(session.opened, session.error);
  if (sessionAnother && !sessionZero) {
    v.another = true;
    return v;
  }
  if (windows6 && calls.PrivateNamespace()) {
    const MutexAnswer named = calls.NamespacedMutex();
    if (MutexMeansAnother(named.opened, named.error)) {
      v.another = true;
      return v;
    }
    if (named.opened) {
      if (sessionAnother || calls.GlobalNameTaken()) v.note = InstanceVerdict::Note::kSquatter;
      return v;
    }
  }
  if (windows6) v.note = InstanceVerdict::Note::kNoNamespace;
  // In session 0 the session's name is the global one: asked already.
  if (sessionAnother || sessionZero) {
    v.another = sessionAnother;
    return v;
  }
  const MutexAnswer global = calls.GlobalMutex();
  v.another = MutexMeansAnother(global.opened, global.error);
  return v;
}

}  // namespace dariza
