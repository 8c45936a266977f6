// The pass over pending window messages; see Messages.h.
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

}  // namespace dariza
