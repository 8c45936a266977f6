// The shortcuts' portable rules.
#pragma once
#include <string>

#include "core/CodePage.h"

namespace dariza {

// Tool numbers of the assistant shortcuts: index of the first of
// control.exe, uninst.exe, help.chm, ostsetu1.exe, logview.exe, ssview.exe,
// ostrasvr.exe, update.exe occurring in the target, ASCII letters of either
// case, found where a character of `cp` begins; 0 when none.
int ToolIndex(const std::string& target, const CodePage& cp);
#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline int ToolIndex(const std::string& target) { return ToolIndex(target, CodePage()); }
#endif

}  // namespace dariza
