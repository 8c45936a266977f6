// The Win32 mirror of the component tree: window creation, the lookup
// between components and windows, state changes and the GDI objects the
// mirror keeps.
#include "ui/MirrorWin.h"

#include <commctrl.h>

#include <algorithm>

#include "core/DpiScale.h"
#include "ui/ScreenWin.h"
#include "win/SystemCodePage.h"

namespace dariza::ui {

WindowMirror* WindowMirror::main_ = nullptr;

namespace {

const char* kContainerClass = "dariza_Container";
const char* kGraphicClass = "dariza_Graphic";
constexpr int kAutoIdBase = 1000;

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

std::string FontKey(const Font& f) {
  return f.name + "|" + std::to_string(f.height) + "|" + std::to_string(f.weight) + "|" + std::to_string(f.italic) +
         std::to_string(f.underline) + std::to_string(f.strikeOut) + "|" + std::to_string(f.charset) + "|" +
         std::to_string(f.pitchAndFamily) + "|" + std::to_string(f.quality);
}

// The first name of a resource type: a number, or a text when `text` is set.
struct ResourceName {
  ULONG_PTR id = 0;
  std::string text;
  LPCSTR Get() const { return text.empty() ? MAKEINTRESOURCEA(id) : text.c_str(); }
};

BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
  auto* out = reinterpret_cast<ResourceName*>(found);
  if (IS_INTRESOURCE(name))
    out->id = reinterpret_cast<ULONG_PTR>(name);
  else
    out->text = name;
  return FALSE;
}

// The program's own first icon group, the one the shell shows for the file
// (the product's icon once the builder has set it), at the size asked for;
// the system's application icon when the image has none. The icon is the
// window class's for the life of the process (the classes are registered
// once and never unregistered), so nothing destroys it.
HICON ProgramIcon(int size) {
  HMODULE self = GetModuleHandleA(nullptr);
  ResourceName group;
  EnumResourceNamesA(self, reinterpret_cast<LPCSTR>(RT_GROUP_ICON), TakeFirstName, reinterpret_cast<LONG_PTR>(&group));
  HANDLE icon = group.id == 0 && group.text.empty()
                    ? nullptr
                    : LoadImageA(self, group.Get(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
  return icon ? static_cast<HICON>(icon) : LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
}

// A class name, ASCII, as the wide calls take it.
std::wstring ClassName(const char* name) { return std::wstring(name, name + std::char_traits<char>::length(name)); }

// The toolkit's windows but its edits are Unicode windows: their texts are
// the package's, widened from its code page (PackageToWide), and an ANSI
// window would take them back through the system's page. An edit holds
// what the user types, in the system's page, as every path.
void RegisterClassOnce(const char* name, WNDPROC proc, HBRUSH background) {
  const std::wstring wideName = ClassName(name);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(GetModuleHandleA(nullptr), wideName.c_str(), &wc)) return;
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  wc.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  wc.hbrBackground = background;
  wc.lpszClassName = wideName.c_str();
  RegisterClassExW(&wc);
}
}  // namespace

WindowMirror::WindowMirror(Form& form) : form_(form) {}

WindowMirror::~WindowMirror() {
  for (Component* c : form_.Components()) c->SetMirror(nullptr);
  form_.SetMirror(nullptr);
  if (formWnd_ && IsWindow(formWnd_)) DestroyWindow(formWnd_);
  Unregister();
  // The fonts and brushes go with their maps, after every window.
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
  // Laid out at the system's resolution first; once the window exists, at
  // its own (its monitor's, with per-monitor awareness).
  dpi_ = SystemDpi();
  const Bounds& b = form_.GetBounds();
  RECT r{0, 0, ScaleLength(b.width, dpi_), ScaleLength(b.height, dpi_)};
  AdjustWindowRectEx(&r, style, FALSE, ex);
  int w = r.right - r.left, h = r.bottom - r.top;
  int x = p.centred ? (GetSystemMetrics(SM_CXSCREEN) - w) / 2 : CW_USEDEFAULT;
  int y = p.centred ? (GetSystemMetrics(SM_CYSCREEN) - h) / 2 : CW_USEDEFAULT;

  formWnd_ = CreateWindowExW(ex, ClassName(cls.c_str()).c_str(), PackageToWide(form_.Caption()).c_str(), style, x, y,
                             w, h, nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (!formWnd_) return false;
  Register(form_, formWnd_);
  dpi_ = WindowDpi(formWnd_);

  // The client area is what the layout is made for; correct for any
  // difference in the frame the system drew, keeping the window centred.
  RECT cr;
  GetClientRect(formWnd_, &cr);
  int dw = ScaleLength(b.width, dpi_) - cr.right, dh = ScaleLength(b.height, dpi_) - cr.bottom;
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
  // A child window is made below its earlier siblings, so the window order
  // is the order the components were made: the order they are read in, and
  // where two overlap the one made first lies on top.
  for (Component* c : parent.Children()) {
    if (NeedsLabelCopy(*c)) MakeLabelCopy(*c, parentWnd);
    HWND h = CreateControl(*c, parentWnd);
    if (!h) continue;
    CreateChildren(*c, h);
  }
}

bool WindowMirror::NeedsLabelCopy(const Component& c) const {
  const Component* label = c.LabelledBy();
  if (!label || !c.Parent()) return false;
  const std::vector<Component*>& kids = c.Parent()->Children();
  auto it = std::find(kids.begin(), kids.end(), &c);
  return it == kids.begin() || *(it - 1) != label;
}

void WindowMirror::MakeLabelCopy(const Component& c, HWND parentWnd) {
  // Never shown: it only stands before the control in the window order,
  // where the system looks for a control's label.
  HWND h = CreateWindowExW(0, L"STATIC", PackageToWide(c.LabelledBy()->Caption()).c_str(), WS_CHILD | SS_LEFT, 0, 0,
                           0, 0, parentWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(NextAutoId())),
                           GetModuleHandleA(nullptr), nullptr);
  if (h) labelCopies_.emplace(c.LabelledBy(), h);
}

int WindowMirror::NextAutoId() { return kAutoIdBase + autoIds_++; }

HWND WindowMirror::CreateControl(Component& c, HWND parent) {
  const char* cls = kGraphicClass;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  if (c.Visible()) style |= WS_VISIBLE;
  if (!c.Enabled()) style |= WS_DISABLED;
  DWORD ex = 0;
  std::string text = WindowTextFor(c);
  bool subclass = false;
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
      break;
    case Kind::Edit: {
      auto& e = static_cast<Edit&>(c);
      cls = "EDIT";
      style |= ES_AUTOHSCROLL | WS_TABSTOP | (e.PasswordChar() ? ES_PASSWORD : 0);
      ex |= WS_EX_CLIENTEDGE;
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
      cls = "msctls_progress32";  // PROGRESS_CLASS
      style |= WS_TABSTOP;
      break;
    case Kind::Label: {
      // The system's static text, so that assistive technology reads it as
      // text and as the label of the control after it; the toolkit still
      // paints it. No SS_NOPREFIX: an ampersand is drawn as a mnemonic's
      // underline, and the text is read without it.
      cls = "STATIC";
      Label::Align a = static_cast<Label&>(c).GetStyle().alignment;
      style |= a == Label::Align::Right ? SS_RIGHT : a == Label::Align::Center ? SS_CENTER : SS_LEFT;
      subclass = true;
      break;
    }
    case Kind::Form:  // the form's window is made by Create
    case Kind::Bevel:
    case Kind::Picture:
    case Kind::Shape:
      break;
  }
  int id = c.ControlId() ? c.ControlId() : NextAutoId();
  const RECT b = Scaled(c);
  const int width = b.right - b.left, height = b.bottom - b.top;
  // An edit holds what the user types, a folder or a password, in the
  // system's page: an ANSI window as ever, whose length limit counts bytes.
  // Every other window shows the package's texts: a Unicode window.
  const HMENU menu = reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
  HWND h = c.GetKind() == Kind::Edit
               ? CreateWindowExA(ex, cls, text.c_str(), style, b.left, b.top, width, height, parent, menu,
                                 GetModuleHandleA(nullptr), this)
               : CreateWindowExW(ex, ClassName(cls).c_str(), PackageToWide(text).c_str(), style, b.left, b.top,
                                 width, height, parent, menu, GetModuleHandleA(nullptr), this);
  if (!h) return nullptr;
  if (subclass) {
    // The system's class keeps its window procedure for everything the
    // toolkit does not handle itself (see Handle).
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    baseProcs_[h] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowMirror::Proc)));
  }
  Register(c, h);

  if (auto* e = As<Edit>(&c)) {
    SendMessageA(h, EM_LIMITTEXT, static_cast<WPARAM>(e->MaxLength()), 0);
    if (e->PasswordChar()) SendMessageA(h, EM_SETPASSWORDCHAR, static_cast<unsigned char>(e->PasswordChar()), 0);
  } else if (c.GetKind() == Kind::RichText) {
    SendMessageA(h, EM_LIMITTEXT, 0, 0);  // no limit below the system's own
    SetWindowTextW(h, PackageToWide(text).c_str());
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
  for (auto& [h, c] : components_)
    if (ATOM a = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(RemovePropA(h, kFontProp)))) GlobalDeleteAtom(a);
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
  form_.FocusFirst();
}

std::string WindowMirror::WindowTextFor(const Component& c) {
  switch (c.GetKind()) {
    case Kind::Form:
    case Kind::Label:
    case Kind::Button:
    case Kind::CheckBox:
      return c.Caption();
    case Kind::Edit:
      return static_cast<const Edit&>(c).Text();
    case Kind::RichText:
      return WithCrLf(static_cast<const RichText&>(c).Text());
    case Kind::ProgressBar:
      // Not shown; it names the bar for those who read the window text.
      return c.LabelledBy() ? c.LabelledBy()->Caption() : std::string();
    case Kind::Notebook:
    case Kind::Page:
    case Kind::Panel:
    case Kind::Bevel:
    case Kind::Picture:
    case Kind::Shape:
    case Kind::ListView:
      // Containers and decorations: nothing to read; their names are
      // internal (found through the name property).
      return std::string();
  }
  return std::string();
}

void WindowMirror::ApplyFont(Component& c) {
  HWND h = WindowOf(&c);
  if (!h) return;
  if (auto* l = As<Label>(&c)) {
    // Kept for those who ask the control for its font; the toolkit paints.
    SetWindowFont(h, c.GetFont(), false);
    Measure(*l);
    InvalidateRect(h, nullptr, TRUE);
  } else if (c.IsFocusable()) {
    SetWindowFont(h, c.GetFont(), true);
  }
}

void WindowMirror::SetWindowFont(HWND h, const Font& design, bool redraw) {
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(design)), redraw);
  char text[16 * 4 + LF_FACESIZE];
  wsprintfA(text, "%d,%d,%d,%d,%.31s", ScaleFontHeight(design.height, dpi_), design.weight, design.italic ? 1 : 0,
            design.charset, design.name.c_str());
  if (ATOM old = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(RemovePropA(h, kFontProp)))) GlobalDeleteAtom(old);
  if (ATOM a = GlobalAddAtomA(text)) SetPropA(h, kFontProp, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(a)));
}

void WindowMirror::Changed(Component& c, Change what) {
  HWND h = WindowOf(&c);
  if (!h) return;
  switch (what) {
    case Change::Bounds:
      if (&c != &form_) {
        const RECT b = Scaled(c);
        SetWindowPos(h, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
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
      if (c.GetKind() == Kind::Page || c.GetKind() == Kind::Panel) break;  // no text of their own
      if (c.GetKind() == Kind::Edit)
        SetWindowTextA(h, WindowTextFor(c).c_str());
      else
        SetWindowTextW(h, PackageToWide(WindowTextFor(c)).c_str());
      if (auto* l = As<Label>(&c)) {
        Measure(*l);
        InvalidateRect(h, nullptr, TRUE);
        LabelChanged(*l);
      }
      break;
    case Change::Font:
      ApplyFont(c);
      break;
    case Change::Text:
      if (auto* rt = As<RichText>(&c))
        SetWindowTextW(h, PackageToWide(WithCrLf(rt->Text())).c_str());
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
    case Change::Focus:
      FocusOn(c);
      break;
    case Change::PageIndex:
    case Change::Columns:
      break;
  }
}

void WindowMirror::LabelChanged(const Label& l) {
  auto copies = labelCopies_.equal_range(&l);
  const std::wstring caption = PackageToWide(l.Caption());
  for (auto it = copies.first; it != copies.second; ++it) SetWindowTextW(it->second, caption.c_str());
  for (Component* c : form_.Components())
    if (c->LabelledBy() == &l && c->GetKind() == Kind::ProgressBar)
      if (HWND h = WindowOf(c)) SetWindowTextW(h, caption.c_str());
}

RECT WindowMirror::Scaled(const Component& c) const {
  const Bounds& b = c.GetBounds();
  const ScaledRect s = ScaleRect(b.left, b.top, b.width, b.height, dpi_);
  return RECT{s.left, s.top, s.left + s.width, s.top + s.height};
}

void WindowMirror::LayOut(Component& parent) {
  for (Component* c : parent.Children()) {
    if (HWND h = WindowOf(c)) {
      const RECT b = Scaled(*c);
      SetWindowPos(h, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
      ApplyFont(*c);
    }
    LayOut(*c);
  }
}

void WindowMirror::DpiChanged(int dpi, const RECT* suggested) {
  if (dpi <= 0 || !formWnd_) return;
  dpi_ = dpi;
  // The fonts of the old resolution stay selected into the controls until
  // each has its new one; they go after.
  std::map<std::string, OwnedFont> old;
  old.swap(fonts_);
  if (suggested)
    SetWindowPos(formWnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOut(form_);
  form_.Rescaled();
  RedrawWindow(formWnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

HFONT WindowMirror::FontHandle(const Font& design) {
  Font f = design;
  f.height = ScaleFontHeight(design.height, dpi_);
  std::string key = FontKey(f);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.get();
  LOGFONTA lf = LogFromFont(f);
  return fonts_.emplace(key, OwnedFont(CreateFontIndirectA(&lf))).first->second.get();
}

HBRUSH WindowMirror::Brush(Color c) {
  COLORREF rgb = ResolveColor(c);
  auto it = brushes_.find(rgb);
  if (it != brushes_.end()) return it->second.get();
  return brushes_.emplace(rgb, OwnedBrush(CreateSolidBrush(rgb))).first->second.get();
}

}  // namespace dariza::ui
