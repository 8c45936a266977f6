// The shortcuts' portable rules.
#pragma once
#include <string>

namespace dariza {

// Tool numbers of the assistant shortcuts: index of the first of
// control.exe, uninst.exe, help.chm, ostsetu1.exe, logview.exe, ssview.exe,
// ostrasvr.exe, update.exe occurring in the lower-cased target; 0 when none.
int ToolIndex(const std::string& target);

}  // namespace dariza
