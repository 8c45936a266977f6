// The one pass over the window messages waiting for this thread, used by
// every wait that must keep windows answering (the wizard's own pump and
// the installation's waits for programs and services), and the timed wait
// that makes that pass between its slices (the service notification's).
#pragma once
#include <windows.h>

namespace dariza {

// Offered each message before it is translated and dispatched; true when it
// has handled the message (the wizard's keyboard navigation).
using MessageFilter = bool (*)(MSG& msg);

// Translates and dispatches every message waiting now, each offered to
// `filter` first when one is given. WM_QUIT is not dispatched: it is posted
// again for the message loop that owns it, and the pass ends.
void ProcessPendingMessages(MessageFilter filter = nullptr);

// Waits up to `ms` for `object` to be signalled, handling window messages
// every 50 ms meanwhile, so a visible wizard keeps answering; true when it
// was signalled. With no object it is a pause that handles messages.
bool WaitHandlingMessages(HANDLE object, DWORD ms);

}  // namespace dariza
