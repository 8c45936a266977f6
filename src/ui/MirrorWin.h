// The Win32 side of the toolkit: one window per component, kept in step with
// the component's state (MirrorWin.cpp); the window-less kinds painted
// (PaintWin.cpp); input and close requests passed back to the components
// (InputWin.cpp); keyboard navigation (KeyboardWin.cpp) and the message loops
// (MessageLoopWin.cpp). Each window carries the property "dariza.name" (a
// global atom holding the component's name) and the component's stable
// control id, so other programs can find it.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "win/Gdi.h"
#include "ui/Controls.h"

namespace dariza::ui {

inline const char* kNameProp = "dariza.name";  // global atom of the component name
inline const char* kPageProp = "dariza.page";  // notebook pages: index + 1
// On controls with a font: a global atom "<height>,<weight>,<italic>,<charset>,<face>"
// of the font they draw with at the window's resolution, so a program
// outside can measure their texts as they are drawn.
inline const char* kFontProp = "dariza.font";
// On the form: how many event handlers run now (nested ones counted), and
// how many have started so far; lets a program outside wait for the
// wizard to finish what a click or close request started.
inline const char* kBusyProp = "dariza.busy";
inline const char* kEventsProp = "dariza.events";

class WindowMirror : public Mirror {
 public:
  explicit WindowMirror(Form& form);
  ~WindowMirror() override;
  WindowMirror(const WindowMirror&) = delete;
  WindowMirror& operator=(const WindowMirror&) = delete;

  // Makes the form's window, hidden, and a control for every component.
  bool Create();
  // Shows the window and puts the focus on its first control.
  void Show();
  HWND FormWindow() const { return formWnd_; }
  HWND WindowOf(const Component* c) const;

  void Changed(Component& c, Change what) override;

  // How the toolkit reports an error that escaped an event handler.
  void ShowError(const std::string& text);
  void SetCloseCommandEnabled(bool enabled);
  bool CloseCommandEnabled() const;

  // Keyboard navigation for messages meant for the form; true when handled.
  bool PreTranslate(MSG& msg);
  static WindowMirror* Main() { return main_; }

 private:
  // Creation, lookup and state changes.
  HWND CreateControl(Component& c, HWND parent);
  void CreateChildren(Component& parent, HWND parentWnd);
  // A control whose label is not the sibling made directly before it gets
  // an invisible copy of the label's text there.
  bool NeedsLabelCopy(const Component& c) const;
  void MakeLabelCopy(const Component& c, HWND parentWnd);
  // Keeps the copies and the progress bars it names in step with a label.
  void LabelChanged(const Label& l);
  // The text a component's window carries: what assistive technology reads.
  static std::string WindowTextFor(const Component& c);
  int NextAutoId();
  void Register(Component& c, HWND h);
  void Unregister();
  Component* Find(HWND h) const;
  void ApplyFont(Component& c);
  // The font at the window's resolution.
  HFONT FontHandle(const Font& design);
  // Gives the control its font (WM_SETFONT) and publishes it (kFontProp).
  void SetWindowFont(HWND h, const Font& design, bool redraw);
  // The component's rectangle in its parent's client area, at dpi_.
  RECT Scaled(const Component& c) const;
  // The window moved to a monitor of another resolution: the suggested
  // window rectangle taken, every control laid out again and every font and
  // picture made anew; page, texts, focus and selection stay.
  void DpiChanged(int dpi, const RECT* suggested);
  void LayOut(Component& parent);

  HBRUSH Brush(Color c);

  // Input and close requests.
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l);
  LRESULT Handle(HWND h, UINT m, WPARAM w, LPARAM l);
  // What the window's own class does with a message the toolkit leaves.
  LRESULT CallBase(HWND h, UINT m, WPARAM w, LPARAM l);
  void OnCommand(HWND ctl, UINT code);
  void Guard(const std::function<void()>& fn);

  // Painting of the window-less kinds.
  void Paint(HWND h, Component& c);
  void PaintBackdrop(HDC dc, const Component& c);
  void PaintSelf(HDC dc, const Component& c);
  void Measure(Label& l);

  // Keyboard navigation.
  void MoveFocus(bool backwards);
  // The keyboard focus on the component's window; an edit's text selected.
  void FocusOn(Component& c);
  bool HoldsFocus(HWND h) const;

  Form& form_;
  HWND formWnd_ = nullptr;
  HWND savedFocus_ = nullptr;
  ULONG_PTR busy_ = 0;
  ULONG_PTR events_ = 0;
  std::map<const Component*, HWND> windows_;
  std::map<HWND, Component*> components_;
  // Windows of a system class that the toolkit paints: their own procedure.
  std::map<HWND, WNDPROC> baseProcs_;
  std::multimap<const Component*, HWND> labelCopies_;
  int autoIds_ = 0;
  std::vector<std::pair<HWND, ATOM>> atoms_;
  // The resolution the windows are laid out at; components keep 96-dpi
  // figures and every rectangle, font and picture is scaled to this.
  int dpi_ = 96;
  std::map<std::string, OwnedFont> fonts_;

  std::map<COLORREF, OwnedBrush> brushes_;
  static WindowMirror* main_;
};

// Handles every pending message once, keyboard navigation included.
void ProcessMessages();
// Runs the message loop until the main window has gone; the quit code.
int RunMessageLoop();

}  // namespace dariza::ui
