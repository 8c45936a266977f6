// The step log's line, header, trimming, error and path rules.
#include "core/StepLogRules.h"

#include <string>
#include <vector>

#include "core/Text.h"
#include "core/WinPath.h"

namespace dariza {

namespace {

// One line of text: control characters blanked, trailing blanks dropped.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsSeparatorChar(char c) { return c == '\\' || c == '/'; }

// The names Windows gives to devices in every folder: the reserved device
// names, and the console's and the clock's, which CreateFile opens as
// devices too.
bool IsDeviceName(const std::string& name, const CodePage& cp) {
  if (!DeviceNameOf(name, cp).empty()) return true;
  for (const char* device : {"CONIN$", "CONOUT$", "CLOCK$"})
    if (SameText(DeviceBase(name, cp), device, cp.WithFold(AsciiUpper))) return true;
  return false;
}

// The decimal digits of `n`, filled in front up to `width` characters.
// Numbers are put together by hand rather than with snprintf, which would
// bring the C99 formatter of the cross toolchain's runtime into the stub.
std::string Padded(long n, size_t width, char fill) {
  const std::string digits = std::to_string(n < 0 ? 0 : n);
  return digits.size() < width ? std::string(width - digits.size(), fill) + digits : digits;
}

std::string Hex8(uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 15];
  return s;
}

}  // namespace

std::string FormatLogLine(uint32_t ms, const std::string& text) {
  return Padded(static_cast<long>(ms), 7, ' ') + "  " + OneLine(text) + "\r\n";
}

std::string FormatSectionHeader(const LogClock& t, uint32_t processId) {
  const std::string when = Padded(t.year, 4, '0') + "-" + Padded(t.month, 2, '0') + "-" + Padded(t.day, 2, '0') + " " +
                           Padded(t.hour, 2, '0') + ":" + Padded(t.minute, 2, '0') + ":" + Padded(t.second, 2, '0');
  return std::string(kSectionMark) + "setup run " + when + " (local time), process " +
         std::to_string(static_cast<unsigned long>(processId)) + " ====\r\n";
}

std::string KeepLastSections(const std::string& log, int keep) {
  if (keep <= 0) return std::string();
  const std::string mark = kSectionMark;
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < log.size();) {
    if (log.compare(pos, mark.size(), mark) == 0) starts.push_back(pos);
    const size_t eol = log.find('\n', pos);
    if (eol == std::string::npos) break;
    pos = eol + 1;
  }
  if (starts.empty()) return std::string();
  const size_t first = starts.size() > static_cast<size_t>(keep) ? starts[starts.size() - keep] : starts[0];
  std::string kept = log.substr(first);
  // A run killed while writing may have left its last line unfinished.
  if (!kept.empty() && kept.back() != '\n') kept += "\r\n";
  return kept;
}

std::string FormatErrorCode(uint32_t code, const std::string& systemText) {
  const std::string number = code >= 0x10000 ? Hex8(code) : std::to_string(static_cast<unsigned long>(code));
  const std::string text = TrimControl(OneLine(systemText));
  return text.empty() ? std::string(number) : std::string(number) + " (" + text + ")";
}

std::string CodePageLine(unsigned packageCodePage, unsigned systemCodePage) {
  const std::string package = std::to_string(packageCodePage), system = std::to_string(systemCodePage);
  if (packageCodePage == 0)
    return "the package records no ANSI code page: its names and texts are read in this system's, " + system;
  if (packageCodePage == systemCodePage) return "ANSI code page " + system + ", the one the package was built for";
  return "the package was built for ANSI code page " + package + ", this system's is " + system +
         ": its names are stored in this system's page where it has every character of them (a name it cannot "
         "hold ends the run before anything is installed), its texts are shown as the package wrote them";
}

std::string RefuseLogPath(const std::string& fullPath, const CodePage& cp) {
  const std::string& p = fullPath;
  if (p.empty()) return "no path";
  if (p.size() >= 4 && IsSeparatorChar(p[0]) && IsSeparatorChar(p[1]) && (p[2] == '.' || p[2] == '?') &&
      IsSeparatorChar(p[3]))
    return "a device or raw path";
  if (EndsWithChar(p, '\\', cp) || EndsWithChar(p, '/', cp)) return "a folder, not a file";
  // A ":" after the first two characters (the drive's colon is the second).
  size_t afterDrive = 0;
  for (int c = 0; c < 2 && afterDrive < p.size(); ++c) afterDrive += cp.CharLength(p.data(), p.size(), afterDrive);
  if (FindChar(p, ':', cp, afterDrive) != std::string::npos) return "a stream name";

  // Split into components; a server path's second one says what it is.
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < p.size();) {
    const size_t len = cp.CharLength(p.data(), p.size(), i);
    if (len == 1 && IsSeparatorChar(p[i])) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.append(p, i, len);
    }
    i += len;
  }
  if (!part.empty()) parts.push_back(part);
  const bool server = p.size() >= 2 && IsSeparatorChar(p[0]) && IsSeparatorChar(p[1]);
  const CodePage ascii = cp.WithFold(AsciiUpper);
  if (server && parts.size() >= 2 && (SameText(parts[1], "pipe", ascii) || SameText(parts[1], "mailslot", ascii)))
    return "a named pipe or mail slot";
  if (parts.empty() || IsDeviceName(parts.back(), cp)) return "a device name";
  return std::string();
}

}  // namespace dariza
