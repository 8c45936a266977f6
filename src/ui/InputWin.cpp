// Input passed back to the components: control notifications, the window
// procedure, close requests and the guard that keeps an event handler's
// error inside the wizard.
#include <exception>

#include "ui/MirrorWin.h"
#include "ui/ScreenWin.h"
#include "win/SystemCodePage.h"

namespace dariza::ui {

namespace {

// Windows 8.1 and later; the headers name it only for those.
constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED

std::string WindowText(HWND h) {
  int n = GetWindowTextLengthA(h);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = GetWindowTextA(h, &s[0], n + 1);
  s.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return s;
}

}  // namespace

void WindowMirror::ShowError(const std::string& text) {
  // The error is the installer's (its paths in the system's page), the
  // caption the package's.
  MessageBoxW(formWnd_, AnsiToWide(text).c_str(), PackageToWide(form_.Caption()).c_str(), MB_OK | MB_ICONERROR);
}

void WindowMirror::SetCloseCommandEnabled(bool enabled) {
  if (!formWnd_) return;
  EnableMenuItem(GetSystemMenu(formWnd_, FALSE), SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

bool WindowMirror::CloseCommandEnabled() const {
  if (!formWnd_) return false;
  UINT state = GetMenuState(GetSystemMenu(formWnd_, FALSE), SC_CLOSE, MF_BYCOMMAND);
  return state == static_cast<UINT>(-1) || !(state & (MF_GRAYED | MF_DISABLED));
}

void WindowMirror::Guard(const std::function<void()>& fn) {
  auto publish = [this] {
    if (!formWnd_) return;
    SetPropA(formWnd_, kBusyProp, reinterpret_cast<HANDLE>(busy_));
    SetPropA(formWnd_, kEventsProp, reinterpret_cast<HANDLE>(events_));
  };
  ++events_;
  ++busy_;
  publish();
  // No exception may cross the window procedure back into the system.
  try {
    fn();
  } catch (const std::exception& e) {
    ShowError(e.what());
  } catch (...) {
    ShowError("Unexpected error");
  }
  --busy_;
  publish();
}

void WindowMirror::OnCommand(HWND ctl, UINT code) {
  Component* c = Find(ctl);
  if (!c) return;
  if (auto* b = As<Button>(c)) {
    if (code == BN_CLICKED) Guard([b] { b->Click(); });
  } else if (auto* cb = As<CheckBox>(c)) {
    if (code == BN_CLICKED) cb->SetCheckedFromUser(SendMessageA(ctl, BM_GETCHECK, 0, 0) == BST_CHECKED);
  } else if (auto* e = As<Edit>(c)) {
    if (code == EN_CHANGE) e->SetTextFromUser(WindowText(ctl));
  }
}

LRESULT CALLBACK WindowMirror::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<WindowMirror*>(GetWindowLongPtrA(h, GWLP_USERDATA));
  if (!self) {
    if (m == WM_NCCREATE) {
      self = static_cast<WindowMirror*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
      SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return DefWindowProcW(h, m, w, l);
  }
  return self->Handle(h, m, w, l);
}

LRESULT WindowMirror::CallBase(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = baseProcs_.find(h);
  if (it == baseProcs_.end()) return DefWindowProcW(h, m, w, l);
  WNDPROC base = it->second;
  if (m == WM_NCDESTROY) baseProcs_.erase(it);
  return CallWindowProcW(base, h, m, w, l);
}

LRESULT WindowMirror::Handle(HWND h, UINT m, WPARAM w, LPARAM l) {
  Component* c = Find(h);
  switch (m) {
    case WM_SETTEXT:
      // A static-text window the toolkit paints keeps its text where every
      // window does, and is painted again by the toolkit, not by its class.
      if (c && c->IsGraphic() && baseProcs_.count(h)) {
        LRESULT r = DefWindowProcW(h, m, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
      }
      break;
    case WM_ENABLE:
      if (c && c->IsGraphic() && baseProcs_.count(h)) {
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (l) OnCommand(reinterpret_cast<HWND>(l), HIWORD(w));
      return 0;
    case WM_CTLCOLORSTATIC: {
      Component* ctl = Find(reinterpret_cast<HWND>(l));
      HDC dc = reinterpret_cast<HDC>(w);
      if (ctl && ctl->GetKind() == Kind::RichText) {
        // Read-only, but drawn as a text box, not greyed.
        SetTextColor(dc, ResolveColor(kWindowText));
        SetBkColor(dc, ResolveColor(kWindow));
        return reinterpret_cast<LRESULT>(Brush(kWindow));
      }
      if (ctl && ctl->GetKind() == Kind::CheckBox) {
        SetBkColor(dc, ResolveColor(ctl->BackColor()));
        return reinterpret_cast<LRESULT>(Brush(ctl->BackColor()));
      }
      break;
    }
    case WM_ERASEBKGND:
      if (c && c->IsContainer()) {
        RECT r;
        GetClientRect(h, &r);
        FillRect(reinterpret_cast<HDC>(w), &r, Brush(c->BackColor()));
        return 1;
      }
      if (c && c->IsGraphic()) return 1;
      break;
    case WM_PAINT:
      if (c && c->IsGraphic()) {
        Paint(h, *c);
        return 0;
      }
      break;
    case kDpiChanged:
      // New resolution in the low word; the rectangle the system suggests
      // for the window at it, in the message's parameter.
      if (h == formWnd_) {
        DpiChanged(LOWORD(w), reinterpret_cast<const RECT*>(l));
        return 0;
      }
      break;
    case WM_CLOSE:
      if (h == formWnd_) {
        Guard([this] { form_.Close(); });
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // A greyed Close command refuses Alt+F4 and the title-bar button too.
      if (h == formWnd_ && (w & 0xFFF0) == SC_CLOSE && !CloseCommandEnabled()) return 0;
      break;
    case WM_ACTIVATE:
      if (h == formWnd_) {
        if (LOWORD(w) == WA_INACTIVE) {
          HWND f = GetFocus();
          if (f && IsChild(formWnd_, f)) savedFocus_ = f;
        } else if (savedFocus_ && IsWindow(savedFocus_) && IsWindowVisible(savedFocus_) &&
                   IsWindowEnabled(savedFocus_)) {
          SetFocus(savedFocus_);
        } else {
          form_.FocusFirst();
        }
        return 0;
      }
      break;
    case WM_DESTROY:
      if (h == formWnd_) {
        RemovePropA(h, kBusyProp);
        RemovePropA(h, kEventsProp);
        Unregister();
        PostQuitMessage(0);
      }
      break;
    case WM_NCDESTROY:
      if (c) {
        windows_.erase(c);
        components_.erase(h);
      }
      if (h == formWnd_) formWnd_ = nullptr;
      break;
    default:
      break;
  }
  return CallBase(h, m, w, l);
}

}  // namespace dariza::ui
