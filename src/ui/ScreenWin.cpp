// Screen fonts and colours from the system.
#include "ui/ScreenWin.h"

#include <cstring>

#include "core/DpiScale.h"
#include "win/Gdi.h"

namespace dariza::ui {

namespace {
// A font of the system, at the system's resolution, as the toolkit's 96-dpi
// figure.
Font ScreenFont(const LOGFONTA& lf) {
  Font f = FontFromLog(lf);
  f.height = DesignFontHeight(f.height, SystemDpi());
  return f;
}
}  // namespace

int SystemDpi() {
  // Both are later than XP: looked up, and XP keeps 96.
  using IsAwareFn = BOOL(WINAPI*)();
  static const auto isAware = ProcAddress<IsAwareFn>(GetModuleHandleA("user32.dll"), "IsProcessDPIAware");
  if (!isAware || !isAware()) return kDesignDpi;
  const WindowDc screen(nullptr);
  int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : kDesignDpi;
}

int WindowDpi(HWND h) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = ProcAddress<GetDpiFn>(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
  UINT dpi = getDpi && h ? getDpi(h) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : SystemDpi();
}

Font FontFromLog(const LOGFONTA& lf) {
  Font f;
  f.name.assign(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
  f.height = lf.lfHeight;
  f.weight = lf.lfWeight == 0 ? 400 : lf.lfWeight;
  f.italic = lf.lfItalic != 0;
  f.underline = lf.lfUnderline != 0;
  f.strikeOut = lf.lfStrikeOut != 0;
  f.charset = lf.lfCharSet;
  f.pitchAndFamily = lf.lfPitchAndFamily;
  f.quality = lf.lfQuality;
  return f;
}

LOGFONTA LogFromFont(const Font& f) {
  LOGFONTA lf{};
  lf.lfHeight = f.height;
  lf.lfWeight = f.weight;
  lf.lfItalic = f.italic;
  lf.lfUnderline = f.underline;
  lf.lfStrikeOut = f.strikeOut;
  lf.lfCharSet = static_cast<BYTE>(f.charset);
  lf.lfPitchAndFamily = static_cast<BYTE>(f.pitchAndFamily);
  lf.lfQuality = static_cast<BYTE>(f.quality);
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  strncpy(lf.lfFaceName, f.name.c_str(), LF_FACESIZE - 1);
  return lf;
}

Font ScreenStatusFont() {
  // The structure of Vista and later ends with a field the XP-level headers
  // leave out; systems before Vista know it without that field.
  struct {
    NONCLIENTMETRICSA xp;
    int iPaddedBorderWidth;
  } ncm{};
  ncm.xp.cbSize = sizeof(ncm);
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, ncm.xp.cbSize, &ncm, 0)) return ScreenFont(ncm.xp.lfStatusFont);
  ncm.xp.cbSize = sizeof(ncm.xp);
  if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, ncm.xp.cbSize, &ncm, 0)) return ScreenFont(ncm.xp.lfStatusFont);
  return Font{};
}

Font ScreenIconTitleFont() {
  LOGFONTA lf{};
  if (SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof(lf), &lf, 0)) return ScreenFont(lf);
  if (GetObjectA(GetStockObject(SYSTEM_FONT), sizeof(lf), &lf)) return ScreenFont(lf);
  return Font{};
}

COLORREF ResolveColor(Color c) {
  if (c & kSystemColor) return GetSysColor(static_cast<int>(c & 0xFF));
  return static_cast<COLORREF>(c & 0x00FFFFFF);
}

}  // namespace dariza::ui
