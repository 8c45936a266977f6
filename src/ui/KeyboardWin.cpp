// Keyboard navigation: moving the focus along the form's tab sequence, and
// the keys the form's messages are checked for before they are dispatched.
#include <algorithm>

#include "ui/MirrorWin.h"

namespace dariza::ui {

void WindowMirror::MoveFocus(bool backwards) {
  std::vector<Component*> seq = form_.TabSequence();
  if (seq.empty()) {
    SetFocus(formWnd_);
    return;
  }
  HWND f = GetFocus();
  Component* cur = nullptr;
  for (HWND x = f; x && x != formWnd_ && !cur; x = GetParent(x)) cur = Find(x);
  auto it = std::find(seq.begin(), seq.end(), cur);
  size_t n = seq.size(), i;
  if (it == seq.end())
    i = backwards ? n - 1 : 0;
  else
    i = (static_cast<size_t>(it - seq.begin()) + (backwards ? n - 1 : 1)) % n;
  FocusOn(*seq[i]);
}

void WindowMirror::FocusOn(Component& c) {
  HWND h = WindowOf(&c);
  if (!h) return;
  SetFocus(h);
  // What the form asked for is also what comes back when the window is
  // activated again (after a message box, say).
  if (h != formWnd_) savedFocus_ = h;
  if (c.GetKind() == Kind::Edit) SendMessageA(h, EM_SETSEL, 0, -1);
}

bool WindowMirror::HoldsFocus(HWND h) const {
  HWND f = GetFocus();
  return f && (f == h || IsChild(h, f));
}

bool WindowMirror::PreTranslate(MSG& msg) {
  if (!formWnd_ || !msg.hwnd || (msg.hwnd != formWnd_ && !IsChild(formWnd_, msg.hwnd))) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
    MoveFocus((GetKeyState(VK_SHIFT) & 0x8000) != 0);
    return true;
  }
  return IsDialogMessageA(formWnd_, &msg) != 0;
}

}  // namespace dariza::ui
