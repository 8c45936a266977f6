// The message loops: the main one, and the one pass over pending messages
// that long steps make; both give the mirror the keyboard first.
#include "ui/MirrorWin.h"

#include "win/Messages.h"

namespace dariza::ui {

namespace {

bool ToMainMirror(MSG& msg) {
  WindowMirror* m = WindowMirror::Main();
  return m && m->PreTranslate(msg);
}

}  // namespace

void ProcessMessages() { ProcessPendingMessages(&ToMainMirror); }

int RunMessageLoop() {
  MSG msg;
  int r;
  while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) {
    if (ToMainMirror(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return r == 0 ? static_cast<int>(msg.wParam) : 0;
}

}  // namespace dariza::ui
