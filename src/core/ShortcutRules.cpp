// The assistant shortcuts' tool numbers.
#include "core/ShortcutRules.h"

#include "core/Text.h"

namespace dariza {

int ToolIndex(const std::string& target, const CodePage& cp) {
  static const char* const kToolNames[] = {"control.exe", "uninst.exe",   "help.chm",     "ostsetu1.exe",
                                           "logview.exe", "ssview.exe",   "ostrasvr.exe", "update.exe"};
  const CodePage ascii = cp.WithFold(AsciiUpper);
  // Table order decides, not where in the target a name occurs.
  for (int i = 0; i < static_cast<int>(sizeof kToolNames / sizeof kToolNames[0]); ++i)
    if (FindText(target, kToolNames[i], ascii, true) != std::string::npos) return i;
  return 0;
}

}  // namespace dariza
