// The screen's fonts and colours as the toolkit's plain values: the status
// and icon-title fonts of the system, LOGFONT conversions and system colours.
#pragma once
#include <windows.h>

#include "ui/Font.h"

namespace dariza::ui {

Font FontFromLog(const LOGFONTA& lf);
LOGFONTA LogFromFont(const Font& f);
// The resolution the system lays a DPI-aware program out at: the screen's
// dots per inch once the program is aware (the manifest says so from Vista
// on), 96 where the system knows no awareness (XP) or scales the program.
int SystemDpi();
// A window's own resolution: its monitor's where the system gives each
// window one (Windows 10 1607 and later), otherwise SystemDpi().
int WindowDpi(HWND h);
// The screen fonts come at SystemDpi(); the toolkit holds them at 96 dpi.
// lfStatusFont of the non-client metrics; the design font when unavailable.
Font ScreenStatusFont();
// The desktop's icon-title font; the stock system font when unavailable.
Font ScreenIconTitleFont();
COLORREF ResolveColor(Color c);

}  // namespace dariza::ui
