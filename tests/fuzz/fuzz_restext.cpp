// Fuzzes the resource-text rules: lines, key lookups, sections, caption lines,
// message formatting and caption expansion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "core/InstallError.h"
#include "core/ResRules.h"

using namespace dariza;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto lines = SplitLines(text);
  for (const auto& l : lines) FUZZ_CHECK(l.find('\n') == std::string::npos);

  // Keys and section names taken from the text itself, so lookups do hit.
  for (size_t i = 0; i < lines.size() && i < 16; ++i) {
    const std::string& l = lines[i];
    const size_t eq = l.find('=');
    if (eq != std::string::npos) {
      const auto v = FindResValue(lines, l.substr(0, eq));
      FUZZ_CHECK(v.has_value());  // this very line matches, if no earlier one does
    }
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
      const auto section = SectionLines(lines, l.substr(1, l.size() - 2));
      for (const auto& s : section) FUZZ_CHECK(!TrimControl(s).empty() && s.front() != '[');
    }
  }
  (void)FindResValue(lines, " name");
  (void)SectionLines(lines, "shortcut");

  for (const auto& c : CaptionLinesFor(lines, "setup")) {
    FUZZ_CHECK(c.component.find('=') == std::string::npos);
    const std::string v = ExpandCaption(c.value, "Filter $ver", "1.0");
    (void)SplitColumns(v, 3);
    FUZZ_CHECK(SplitColumns(v, 4).size() == 4);
  }

  // Every text is either formatted or rejected with InvalidInput.
  try {
    const std::string m = ReplaceBrExact(ApplyFormatArgs(text, {"a<br>b", 42}));
    FUZZ_CHECK(m.find("<br>") == std::string::npos);  // also none from the argument
  } catch (const InvalidInput&) {
  }
  FUZZ_CHECK(ReplaceBrExact(text).find("<br>") == std::string::npos);
  return 0;
}
