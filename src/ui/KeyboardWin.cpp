// Keyboard navigation: the tab sequence, moving the focus, and the keys the
// form's messages are checked for before they are dispatched.
#include <algorithm>

#include "ui/MirrorWin.h"

namespace dariza::ui {

std::vector<Component*> WindowMirror::TabSequence() const {
  std::vector<Component*> seq;
  std::function<void(const Component&)> walk = [&](const Component& p) {
    std::vector<Component*> kids = p.Children();
    std::stable_sort(kids.begin(), kids.end(),
                     [](const Component* a, const Component* b) { return a->TabOrder() < b->TabOrder(); });
    for (Component* k : kids) {
      if (!k->Visible() || !k->Enabled()) continue;
      if (k->IsFocusable() && WindowOf(k)) seq.push_back(k);
      walk(*k);
    }
  };
  walk(form_);
  return seq;
}

void WindowMirror::MoveFocus(bool backwards) {
  std::vector<Component*> seq = TabSequence();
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
  HWND target = WindowOf(seq[i]);
  SetFocus(target);
  if (seq[i]->GetKind() == Kind::Edit) SendMessageA(target, EM_SETSEL, 0, -1);
}

void WindowMirror::FocusFirst() {
  std::vector<Component*> seq = TabSequence();
  SetFocus(seq.empty() ? formWnd_ : WindowOf(seq.front()));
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
