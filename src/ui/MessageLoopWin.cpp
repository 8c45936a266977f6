// The message loops: the main one, and the one pass over pending messages
// that long steps make; both give the mirror the keyboard first.
#include "ui/MirrorWin.h"

namespace dariza::ui {

void ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Left for the main loop, which ends on it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    WindowMirror* m = WindowMirror::Main();
    if (m && m->PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

int RunMessageLoop() {
  MSG msg;
  int r;
  while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    WindowMirror* m = WindowMirror::Main();
    if (m && m->PreTranslate(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return r == 0 ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace dariza::ui
