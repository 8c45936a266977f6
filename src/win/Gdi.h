// Owners of GDI objects and device contexts, so every pen, brush, font and
// bitmap is deleted, every device context given back and every selection
// undone on every path.
#pragma once
#include <windows.h>

#include "win/Handles.h"

namespace dariza {

// Pens, brushes, fonts and bitmaps: DeleteObject. An object must not be
// selected into a device context when it goes (see SelectedObject).
template <typename H>
struct GdiObjectTraits {
  using Value = H;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { DeleteObject(v); }
};

using OwnedPen = Owned<GdiObjectTraits<HPEN>>;
using OwnedBrush = Owned<GdiObjectTraits<HBRUSH>>;
using OwnedFont = Owned<GdiObjectTraits<HFONT>>;
using OwnedBitmap = Owned<GdiObjectTraits<HBITMAP>>;

// A memory device context of CreateCompatibleDC: DeleteDC.
struct MemoryDcTraits {
  using Value = HDC;
  static Value Empty() { return nullptr; }
  static bool Valid(Value v) { return v != nullptr; }
  static void Close(Value v) { DeleteDC(v); }
};
using MemoryDc = Owned<MemoryDcTraits>;

// The device context of a window (or, for no window, of the screen) from
// GetDC, given back with ReleaseDC to the same window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// A window's painting between BeginPaint and EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &ps_)) {}
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { EndPaint(window_, &ps_); }
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// An object selected into a device context for one scope: the object it
// replaced is selected again when the scope ends. Nothing is selected when
// either is missing.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? SelectObject(dc, object) : nullptr) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() {
    if (old_ && old_ != HGDI_ERROR) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace dariza
