// Painting of the components the toolkit draws itself (labels, bevels,
// pictures, shapes) and the measuring of auto-size labels.
#include <algorithm>

#include "core/DpiScale.h"
#include "win/Gdi.h"
#include "ui/MirrorWin.h"
#include "ui/ScreenWin.h"
#include "win/SystemCodePage.h"

namespace dariza::ui {

namespace {

bool EnabledChain(const Component& c) {
  for (const Component* p = &c; p; p = p->Parent())
    if (!p->Enabled()) return false;
  return true;
}

// A compatible bitmap to paint into before one copy to the screen. The
// members go in reverse order: the bitmap is taken out of the DC, deleted,
// then the DC.
class Buffer {
 public:
  Buffer(HDC screen, int w, int h)
      : dc_(CreateCompatibleDC(screen)),
        bmp_(CreateCompatibleBitmap(screen, std::max(w, 1), std::max(h, 1))),
        selected_(dc_.get(), bmp_.get()) {}
  HDC dc() const { return dc_.get(); }

 private:
  MemoryDc dc_;
  OwnedBitmap bmp_;
  SelectedObject selected_;
};

}  // namespace

void WindowMirror::Paint(HWND h, Component& c) {
  const PaintScope paint(h);
  const HDC dc = paint.dc();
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
}

// What lies beneath a transparent component: its parent's colour and the
// window-less siblings under it, those made after it (the window order puts
// the one made first on top), painted from the lowest up.
void WindowMirror::PaintBackdrop(HDC dc, const Component& c) {
  const RECT cb = Scaled(c);
  RECT all{0, 0, cb.right - cb.left, cb.bottom - cb.top};
  FillRect(dc, &all, Brush(c.BackColor()));
  if (!c.Parent()) return;
  const std::vector<Component*>& kids = c.Parent()->Children();
  auto self = std::find(kids.begin(), kids.end(), &c);
  if (self == kids.end()) return;
  for (auto it = kids.end(); it != self + 1;) {
    const Component* s = *--it;
    if (!s->Visible() || !s->IsGraphic() || s->GetKind() == Kind::Label) continue;
    const RECT sb = Scaled(*s);
    if (sb.right <= cb.left || sb.left >= cb.right || sb.bottom <= cb.top || sb.top >= cb.bottom) continue;
    int saved = SaveDC(dc);
    OffsetViewportOrgEx(dc, sb.left - cb.left, sb.top - cb.top, nullptr);
    IntersectClipRect(dc, 0, 0, sb.right - sb.left, sb.bottom - sb.top);
    PaintSelf(dc, *s);
    RestoreDC(dc, saved);
  }
}

void WindowMirror::PaintSelf(HDC dc, const Component& c) {
  const RECT scaled = Scaled(c);
  const Bounds b{0, 0, scaled.right - scaled.left, scaled.bottom - scaled.top};
  switch (c.GetKind()) {
    case Kind::Shape: {
      const auto& sh = static_cast<const Shape&>(c);
      const OwnedPen pen(CreatePen(PS_SOLID, 1, ResolveColor(sh.PenColor())));
      const SelectedObject penSelected(dc, pen.get());
      const SelectedObject brushSelected(dc, Brush(sh.BrushColor()));
      Rectangle(dc, 0, 0, b.width, b.height);
      break;
    }
    case Kind::Bevel: {
      const auto& bv = static_cast<const Bevel&>(c);
      HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW), light = GetSysColorBrush(COLOR_BTNHIGHLIGHT);
      if (bv.GetShape() == Bevel::Shape::Box) {
        RECT r{0, 0, b.width, b.height};
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
      } else {
        // Two lines that share the bevel's height (a pixel each at 96 dpi).
        int t = std::max(1, b.height / 2);
        int y = bv.GetShape() == Bevel::Shape::TopLine ? 0 : b.height - 2 * t;
        RECT dark{0, y, b.width, y + t}, lit{0, y + t, b.width, y + 2 * t};
        FillRect(dc, &dark, shadow);
        FillRect(dc, &lit, light);
      }
      break;
    }
    case Kind::Picture: {
      const Image& img = static_cast<const Picture&>(c).GetImage();
      if (img.Empty()) return;
      // Scaled to the window's resolution, smoothly, from the top-left
      // corner; the control's edges cut it.
      const int w = ScaleLength(img.width, dpi_), h = ScaleLength(img.height, dpi_);
      // Resampled at each paint: a few milliseconds for the largest
      // picture, and pictures are painted once per page shown.
      std::vector<uint8_t> bits =
          w == img.width && h == img.height ? img.bgra : ResamplePixels(img.bgra, img.width, img.height, w, h, img.masked);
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
      bi.bmiHeader.biWidth = w;
      bi.bmiHeader.biHeight = -h;  // top-down rows
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
      break;
    }
    case Kind::Label: {
      const auto& l = static_cast<const Label&>(c);
      const Label::Style& st = l.GetStyle();
      RECT r{0, 0, b.width, b.height};
      UINT flags = DT_EXPANDTABS | (st.wordWrap || l.Wrapped() ? DT_WORDBREAK : 0);
      if (st.alignment == Label::Align::Right) flags |= DT_RIGHT;
      if (st.alignment == Label::Align::Center) flags |= DT_CENTER;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, EnabledChain(c) ? ResolveColor(kWindowText) : GetSysColor(COLOR_GRAYTEXT));
      const SelectedObject font(dc, FontHandle(c.GetFont()));
      // Drawn wide: DrawTextA would read the caption in the code page of the
      // font's character set (a font that says ANSI_CHARSET turns Japanese
      // into Windows-1252), and the line breaks then fall between whole
      // characters of the text as the window texts show it.
      const std::wstring text = PackageToWide(l.Caption());
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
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
  const WindowDc window(h);
  const HDC dc = window.get();
  const SelectedObject font(dc, FontHandle(l.GetFont()));
  // An empty caption still keeps the height of one line.
  const std::wstring text = PackageToWide(l.Caption().empty() ? " " : l.Caption());
  const int length = static_cast<int>(text.size());
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), length, &r, DT_CALCRECT | DT_EXPANDTABS);
  int growth = 0;
  const int room = ScaleLength(l.GetStyle().wrapWidth, dpi_);
  if (room > 0 && r.right - r.left > room) {
    // Broken at blanks within the room; the width comes back as that of the
    // widest line (or of a single word wider than the room).
    RECT wrapped{0, 0, room, 0};
    DrawTextW(dc, text.c_str(), length, &wrapped, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
    growth = (wrapped.bottom - wrapped.top) - (r.bottom - r.top);
    if (growth > 0) r = wrapped;
  }
  // Measured at the window's resolution, kept at 96 dpi: sizes that cover
  // the text wherever the rounded edges fall.
  l.ApplyMeasuredSize(DesignLength(r.right - r.left, dpi_), DesignLength(r.bottom - r.top, dpi_),
                      DesignLength(growth, dpi_));
}

}  // namespace dariza::ui
