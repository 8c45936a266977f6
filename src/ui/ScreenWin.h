// The screen's fonts and colours as the toolkit's plain values: the status
// and icon-title fonts of the system, LOGFONT conversions and system colours.
#pragma once
#include <windows.h>

#include "ui/Font.h"

namespace dariza::ui {

Font FontFromLog(const LOGFONTA& lf);
LOGFONTA LogFromFont(const Font& f);
// lfStatusFont of the non-client metrics; the design font when unavailable.
Font ScreenStatusFont();
// The desktop's icon-title font; the stock system font when unavailable.
Font ScreenIconTitleFont();
COLORREF ResolveColor(Color c);

}  // namespace dariza::ui
