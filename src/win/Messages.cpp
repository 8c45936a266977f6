// The pass over pending window messages and the waits that make it; see
// Messages.h.
#include "win/Messages.h"

namespace dariza {

void ProcessPendingMessages(MessageFilter filter) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit request to the message loop that owns it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (filter && filter(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool WaitHandlingMessages(HANDLE object, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Elapsed time by unsigned difference, so a wrap of the tick count is harmless.
    const DWORD elapsed = GetTickCount() - start;
    const DWORD slice = elapsed >= ms ? 0 : (ms - elapsed < 50 ? ms - elapsed : 50);
    if (object) {
      if (WaitForSingleObject(object, slice) == WAIT_OBJECT_0) return true;
    } else if (slice > 0) {
      Sleep(slice);
    }
    ProcessPendingMessages();
    if (slice == 0) return false;
  }
}

}  // namespace dariza
