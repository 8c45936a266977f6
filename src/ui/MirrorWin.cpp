// The Win32 mirror of the component tree: window creation, state changes,
// painting of the window-less kinds (labels, bevels, pictures, shapes),
// input, close requests and keyboard navigation.
#include "ui/MirrorWin.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>

#include "ui/ScreenWin.h"

namespace dariza::ui {

WindowMirror* WindowMirror::main_ = nullptr;

namespace {

const char* kContainerClass = "dariza_Container";
const char* kGraphicClass = "dariza_Graphic";
constexpr int kAutoIdBase = 1000;

bool EnabledChain(const Component& c) {
  for (const Component* p = &c; p; p = p->Parent())
    if (!p->Enabled()) return false;
  return true;
}

// The multi-line edit wants CR LF line ends; texts may carry bare LFs.
std::string WithCrLf(const std::string& t) {
  std::string out;
  out.reserve(t.size() + t.size() / 16);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')) out += '\r';
    out += t[i];
  }
  return out;
}

std::string WindowText(HWND h) {
  int n = GetWindowTextLengthA(h);
  std::string s(static_cast<size_t>(n) + 1, '\0');
  n = GetWindowTextA(h, &s[0], n + 1);
  s.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return s;
}

std::string FontKey(const Font& f) {
  return f.name + "|" + std::to_string(f.height) + "|" + std::to_string(f.weight) + "|" + std::to_string(f.italic) +
         std::to_string(f.underline) + std::to_string(f.strikeOut) + "|" + std::to_string(f.charset) + "|" +
         std::to_string(f.pitchAndFamily) + "|" + std::to_string(f.quality);
}

void RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExA(GetModuleHandleA(nullptr), name, &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassExA(&wc);
}

// A compatible bitmap to paint into before one copy to the screen.
class Buffer {
 public:
  Buffer(HDC screen, int w, int h)
      : dc_(CreateCompatibleDC(screen)), bmp_(CreateCompatibleBitmap(screen, std::max(w, 1), std::max(h, 1))) {
    old_ = SelectObject(dc_, bmp_);
  }
  ~Buffer() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
};

}  // namespace

WindowMirror::WindowMirror(Form& form) : form_(form) {}

WindowMirror::~WindowMirror() {
  for (Component* c : form_.Components()) c->SetMirror(nullptr);
  form_.SetMirror(nullptr);
  if (formWnd_ && IsWindow(formWnd_)) DestroyWindow(formWnd_);
  Unregister();
  for (auto& f : fonts_) DeleteObject(f.second);
  for (auto& b : brushes_) DeleteObject(b.second);
  if (main_ == this) main_ = nullptr;
}

bool WindowMirror::Create() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);

  WindowParams p;
  form_.CreateParams(p);
  std::string cls = p.className.substr(0, 63);
  RegisterClassOnce(cls.c_str(), &WindowMirror::Proc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  RegisterClassOnce(kContainerClass, &WindowMirror::Proc, nullptr);
  RegisterClassOnce(kGraphicClass, &WindowMirror::Proc, nullptr);

  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
  if (p.systemMenu) style |= WS_SYSMENU;
  if (p.minimizeBox) style |= WS_MINIMIZEBOX;
  if (p.maximizeBox) style |= WS_MAXIMIZEBOX;
  if (p.sizeable) style |= WS_THICKFRAME;
  DWORD ex = WS_EX_CONTROLPARENT;
  const Bounds& b = form_.GetBounds();
  RECT r{0, 0, b.width, b.height};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = p.centred ? (GetSystemMetrics(SM_CXSCREEN) - w) / 2 : CW_USEDEFAULT;
  int y = p.centred ? (GetSystemMetrics(SM_CYSCREEN) - h) / 2 : CW_USEDEFAULT;

  formWnd_ = CreateWindowExA(ex, cls.c_str(), form_.Caption().c_str(), style, x, y, w, h, nullptr, nullptr,
                             GetModuleHandleA(nullptr), this);
  if (!formWnd_) return false;
  Register(form_, formWnd_);

  // The client area is what the layout is made for; correct for any
  // difference in the frame the system drew.
  RECT cr;
  GetClientRect(formWnd_, &cr);
  int dw = b.width - cr.right, dh = b.height - cr.bottom;
  if (dw || dh) {
    RECT wr;
    GetWindowRect(formWnd_, &wr);
    SetWindowPos(formWnd_, nullptr, wr.left - dw / 2, wr.top - dh / 2, wr.right - wr.left + dw,
                 wr.bottom - wr.top + dh, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CreateChildren(form_, formWnd_);
  main_ = this;
  return true;
}

void WindowMirror::CreateChildren(Component& parent, HWND parentWnd) {
  for (Component* c : parent.Children()) {
    HWND h = CreateControl(*c, parentWnd);
    if (!h) continue;
    // Later children lie on top, as they were made.
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    CreateChildren(*c, h);
  }
}

HWND WindowMirror::CreateControl(Component& c, HWND parent) {
  const char* cls = kGraphicClass;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (c.Visible()) style |= WS_VISIBLE;
  if (!c.Enabled()) style |= WS_DISABLED;
  DWORD ex = 0;
  std::string text = c.HasCaption() ? c.Caption() : c.Name();
  switch (c.GetKind()) {
    case Kind::ListView:
      c.SetMirror(this);  // the wizard shows no list; the state is kept alone
      return nullptr;
    case Kind::Notebook:
    case Kind::Page:
    case Kind::Panel:
      cls = kContainerClass;
      style |= WS_CLIPCHILDREN;
      ex |= WS_EX_CONTROLPARENT;
      break;
    case Kind::RichText:
      cls = "EDIT";
      style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP;
      ex |= WS_EX_CLIENTEDGE;
      text = WithCrLf(static_cast<RichText&>(c).Text());
      break;
    case Kind::Edit: {
      auto& e = static_cast<Edit&>(c);
      cls = "EDIT";
      style |= ES_AUTOHSCROLL | WS_TABSTOP | (e.PasswordChar() ? ES_PASSWORD : 0);
      ex |= WS_EX_CLIENTEDGE;
      text = e.Text();
      break;
    }
    case Kind::Button:
      cls = "BUTTON";
      style |= BS_PUSHBUTTON | WS_TABSTOP;
      break;
    case Kind::CheckBox:
      cls = "BUTTON";
      style |= BS_AUTOCHECKBOX | WS_TABSTOP;
      break;
    case Kind::ProgressBar:
      cls = PROGRESS_CLASSA;
      break;
    case Kind::Form:  // the form's window is made by Create
    case Kind::Label:
    case Kind::Bevel:
    case Kind::Picture:
    case Kind::Shape:
      break;
  }
  int id = c.ControlId() ? c.ControlId() : kAutoIdBase + static_cast<int>(windows_.size());
  const Bounds& b = c.GetBounds();
  HWND h = CreateWindowExA(ex, cls, text.c_str(), style, b.left, b.top, b.width, b.height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), this);
  if (!h) return nullptr;
  Register(c, h);

  if (auto* e = As<Edit>(&c)) {
    SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(e->MaxLength()), 0);
    if (e->PasswordChar()) SendMessageA(h, EM_SETPASSWORDCHAR, static_cast<unsigned char>(e->PasswordChar()), 0);
  } else if (c.GetKind() == Kind::RichText) {
    SendMessageA(h, EM_LIMITTEXT, 0, 0);  // no limit below the system's own
    SetWindowTextA(h, text.c_str());
  } else if (auto* pb = As<ProgressBar>(&c)) {
    SendMessageA(h, PBM_SETSTEP, 1, 0);
    SendMessageA(h, PBM_SETRANGE32, static_cast<WPARAM>(pb->Min()), pb->Max());
    SendMessageA(h, PBM_SETPOS, static_cast<WPARAM>(pb->Position()), 0);
  } else if (auto* cb = As<CheckBox>(&c)) {
    SendMessageA(h, BM_SETCHECK, cb->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  ApplyFont(c);
  return h;
}

void WindowMirror::Register(Component& c, HWND h) {
  windows_[&c] = h;
  components_[h] = &c;
  c.SetMirror(this);
  if (!c.Name().empty()) {
    ATOM a = GlobalAddAtomA(c.Name().c_str());
    if (a) {
      SetPropA(h, kNameProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(a)));
      atoms_.emplace_back(h, a);
    }
  }
  if (auto* page = As<Page>(&c))
    SetPropA(h, kPageProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(page->Index() + 1)));
}

void WindowMirror::Unregister() {
  for (auto& [h, a] : atoms_) {
    if (IsWindow(h)) RemovePropA(h, kNameProp);
    GlobalDeleteAtom(a);
  }
  atoms_.clear();
}

Component* WindowMirror::Find(HWND h) const {
  auto it = components_.find(h);
  return it == components_.end() ? nullptr : it->second;
}

HWND WindowMirror::WindowOf(const Component* c) const {
  auto it = windows_.find(c);
  return it == windows_.end() ? nullptr : it->second;
}

void WindowMirror::Show() {
  if (!formWnd_) return;
  ShowWindow(formWnd_, SW_SHOWNORMAL);
  UpdateWindow(formWnd_);
  SetForegroundWindow(formWnd_);
  FocusFirst();
}

void WindowMirror::ApplyFont(Component& c) {
  HWND h = WindowOf(&c);
  if (!h) return;
  if (auto* l = As<Label>(&c)) {
    Measure(*l);
    InvalidateRect(h, nullptr, TRUE);
  } else if (c.IsFocusable()) {
    SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(c.GetFont())), TRUE);
  }
}

void WindowMirror::Changed(Component& c, Change what) {
  HWND h = WindowOf(&c);
  if (!h) return;
  switch (what) {
    case Change::Bounds:
      if (&c != &form_) {
        const Bounds& b = c.GetBounds();
        SetWindowPos(h, nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case Change::Visible:
      if (&c == &form_) break;
      if (!c.Visible() && HoldsFocus(h)) {
        ShowWindow(h, SW_HIDE);
        MoveFocus(false);
      }
      ShowWindow(h, c.Visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case Change::Enabled:
      if (!c.Enabled() && HoldsFocus(h)) {
        EnableWindow(h, FALSE);
        MoveFocus(false);
      }
      EnableWindow(h, c.Enabled());
      if (c.IsGraphic()) InvalidateRect(h, nullptr, TRUE);
      break;
    case Change::Caption:
      SetWindowTextA(h, c.Caption().c_str());
      if (auto* l = As<Label>(&c)) {
        Measure(*l);
        InvalidateRect(h, nullptr, TRUE);
      }
      break;
    case Change::Font:
      ApplyFont(c);
      break;
    case Change::Text:
      if (auto* rt = As<RichText>(&c))
        SetWindowTextA(h, WithCrLf(rt->Text()).c_str());
      else if (auto* e = As<Edit>(&c))
        SetWindowTextA(h, e->Text().c_str());
      break;
    case Change::Value:
      if (auto* pb = As<ProgressBar>(&c)) {
        SendMessageA(h, PBM_SETRANGE32, static_cast<WPARAM>(pb->Min()), pb->Max());
        SendMessageA(h, PBM_SETPOS, static_cast<WPARAM>(pb->Position()), 0);
      } else if (auto* cb = As<CheckBox>(&c)) {
        SendMessageA(h, BM_SETCHECK, cb->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      break;
    case Change::Picture:
      InvalidateRect(h, nullptr, TRUE);
      break;
    case Change::Closed:
      if (&c == &form_ && IsWindow(formWnd_)) DestroyWindow(formWnd_);
      break;
    case Change::PageIndex:
    case Change::Columns:
      break;
  }
}

void WindowMirror::ShowError(const std::string& text) {
  MessageBoxA(formWnd_, text.c_str(), form_.Caption().c_str(), MB_OK | MB_ICONERROR);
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
      self = static_cast<WindowMirror*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
      SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return DefWindowProcA(h, m, w, l);
  }
  return self->Handle(h, m, w, l);
}

LRESULT WindowMirror::Handle(HWND h, UINT m, WPARAM w, LPARAM l) {
  Component* c = Find(h);
  switch (m) {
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
          FocusFirst();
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
  return DefWindowProcA(h, m, w, l);
}

void WindowMirror::Paint(HWND h, Component& c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  Buffer buf(dc, r.right, r.bottom);
  const Label* l = As<Label>(&c);
  if (l && l->GetStyle().transparent)
    PaintBackdrop(buf.dc(), c);
  else
    FillRect(buf.dc(), &r, Brush(c.BackColor()));
  PaintSelf(buf.dc(), c);
  BitBlt(dc, 0, 0, r.right, r.bottom, buf.dc(), 0, 0, SRCCOPY);
  EndPaint(h, &ps);
}

// What lies beneath a transparent component: its parent's colour and the
// window-less siblings made before it.
void WindowMirror::PaintBackdrop(HDC dc, const Component& c) {
  const Bounds& cb = c.GetBounds();
  RECT all{0, 0, cb.width, cb.height};
  FillRect(dc, &all, Brush(c.BackColor()));
  if (!c.Parent()) return;
  for (const Component* s : c.Parent()->Children()) {
    if (s == &c) break;
    if (!s->Visible() || !s->IsGraphic() || s->GetKind() == Kind::Label) continue;
    const Bounds& sb = s->GetBounds();
    if (sb.Right() <= cb.left || sb.left >= cb.Right() || sb.Bottom() <= cb.top || sb.top >= cb.Bottom()) continue;
    int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, sb.left - cb.left, sb.top - cb.top, nullptr);
    IntersectClipRect(dc, 0, 0, sb.width, sb.height);
    PaintSelf(dc, *s);
    RestoreDC(dc, saved);
  }
}

void WindowMirror::PaintSelf(HDC dc, const Component& c) {
  const Bounds& b = c.GetBounds();
  switch (c.GetKind()) {
    case Kind::Shape: {
      const auto& sh = static_cast<const Shape&>(c);
      HPEN pen = CreatePen(PS_SOLID, 1, ResolveColor(sh.PenColor()));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, Brush(sh.BrushColor()));
      Rectangle(dc, 0, 0, b.width, b.height);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
      break;
    }
    case Kind::Bevel: {
      const auto& bv = static_cast<const Bevel&>(c);
      HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW), light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
      if (bv.GetShape() == Bevel::Shape::Box) {
        RECT r{0, 0, b.width, b.height};
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
      } else {
        int y = bv.GetShape() == Bevel::Shape::TopLine ? 0 : b.height - 2;
        RECT dark{0, y, b.width, y + 1}, lit{0, y + 1, b.width, y + 2};
        FillRect(dc, &dark, shadow);
        FillRect(dc, &lit, light);
      }
      break;
    }
    case Kind::Picture: {
      const Image& img = static_cast<const Picture&>(c).GetImage();
      if (img.Empty()) return;
      std::vector<uint8_t> bits = img.bgra;
      if (img.masked) {
        COLORREF bg = ResolveColor(c.BackColor());
        for (size_t i = 0; i + 3 < bits.size(); i += 4)
          if (bits[i + 3] == 0) {
            bits[i] = GetBValue(bg);
            bits[i + 1] = GetGValue(bg);
            bits[i + 2] = GetRValue(bg);
          }
      }
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
      bi.bmiHeader.biWidth = img.width;
      bi.bmiHeader.biHeight = -img.height;  // top-down rows
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      // Unscaled from the top-left corner; the control's edges cut it.
      StretchDIBits(dc, 0, 0, img.width, img.height, 0, 0, img.width, img.height, bits.data(), &bi, DIB_RGB_COLORS,
                    SRCCOPY);
      break;
    }
    case Kind::Label: {
      const Label::Style& st = static_cast<const Label&>(c).GetStyle();
      RECT r{0, 0, b.width, b.height};
      UINT flags = DT_EXPANDTABS | (st.wordWrap ? DT_WORDBREAK : 0);
      if (st.alignment == Label::Align::Right) flags |= DT_RIGHT;
      if (st.alignment == Label::Align::Center) flags |= DT_CENTER;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, EnabledChain(c) ? ResolveColor(kWindowText) : GetSysColor(COLOR_GRAYTEXT));
      HGDIOBJ old = SelectObject(dc, FontHandle(c.GetFont()));
      DrawTextA(dc, c.Caption().c_str(), -1, &r, flags);
      SelectObject(dc, old);
      break;
    }
    default:  // the other kinds have windows of their own that draw them
      break;
  }
}

void WindowMirror::Measure(Label& l) {
  if (!l.GetStyle().autoSize) return;
  HWND h = WindowOf(&l);
  if (!h) return;
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontHandle(l.GetFont()));
  // An empty caption still keeps the height of one line.
  std::string text = l.Caption().empty() ? " " : l.Caption();
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  l.ApplyMeasuredSize(r.right - r.left, r.bottom - r.top);
}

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

HFONT WindowMirror::FontHandle(const Font& f) {
  std::string key = FontKey(f);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTA lf = LogFromFont(f);
  HFONT h = CreateFontIndirectA(&lf);
  fonts_[key] = h;
  return h;
}

HBRUSH WindowMirror::Brush(Color c) {
  COLORREF rgb = ResolveColor(c);
  auto it = brushes_.find(rgb);
  if (it != brushes_.end()) return it->second;
  HBRUSH b = CreateSolidBrush(rgb);
  brushes_[rgb] = b;
  return b;
}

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
