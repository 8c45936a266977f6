// The assistant shortcuts' tool numbers.
#include "core/ShortcutRules.h"

namespace dariza {

int ToolIndex(const std::string& target) {
  static const char* const kToolNames[] = {"control.exe", "uninst.exe",   "help.chm",     "ostsetu1.exe",
                                           "logview.exe", "ssview.exe",   "ostrasvr.exe", "update.exe"};
  std::string lower = target;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // Table order decides, not where in the target a name occurs.
  for (int i = 0; i < static_cast<int>(sizeof kToolNames / sizeof kToolNames[0]); ++i)
    if (lower.find(kToolNames[i]) != std::string::npos) return i;
  return 0;
}

}  // namespace dariza
