// Windows path rules shared by the installer and the builder.
#include "core/WinPath.h"

#include <cstring>

#include "core/Text.h"

namespace dariza {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Hex2(unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  return std::string("0x") + hex[c >> 4] + hex[c & 15];
}

size_t CharAt(const std::string& s, size_t i, const CodePage& cp) { return cp.CharLength(s.data(), s.size(), i); }

// The device names Windows reserves in every folder. The superscript digits
// are the code page's characters for 1, 2 and 3.
bool IsReservedDeviceName(const std::string& base, const CodePage& cp) {
  static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* n : kPlain)
    if (SameText(base, n, cp.WithFold(AsciiUpper))) return true;
  if (base.size() < 4) return false;
  const std::string stem = base.substr(0, 3);
  if (!SameText(stem, "COM", cp.WithFold(AsciiUpper)) && !SameText(stem, "LPT", cp.WithFold(AsciiUpper))) return false;
  const std::string digit = base.substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  for (int d = 1; d <= 3; ++d)
    if (cp.SuperscriptLength(d) > 0 && digit == std::string(cp.Superscript(d), cp.SuperscriptLength(d))) return true;
  return false;
}

}  // namespace

bool HasInvalidPathChar(const std::string& text, const CodePage& cp) {
  for (size_t i = 0; i < text.size(); i += CharAt(text, i, cp))
    if (CharAt(text, i, cp) == 1 && std::strchr("/:*?\"<>|", text[i]) && text[i] != '\0') return true;
  return false;
}

bool IsBadInstallPath(const std::string& path, const CodePage& cp) {
  // The second character, after a first one that may be of either width.
  if (path.empty()) return true;
  const size_t second = CharAt(path, 0, cp);
  if (second >= path.size() || path[second] != ':' || CharAt(path, second, cp) != 1) return true;
  for (size_t i = 0; i + 1 < path.size(); i += CharAt(path, i, cp))
    if (path[i] == '\\' && path[i + 1] == '\\' && CharAt(path, i, cp) == 1) return true;
  // Only the 255 bytes after the drive part are examined.
  return HasInvalidPathChar(CutBytes(path, second + 1, 255, cp), cp);
}

std::string ExtractFilePath(const std::string& path, const CodePage& cp) {
  const size_t pos = FindLastCharOf(path, "\\:", cp);
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExcludeTrailingBackslash(const std::string& path, const CodePage& cp) {
  if (EndsWithChar(path, '\\', cp)) return path.substr(0, path.size() - 1);
  return path;
}

std::string IncludeTrailingBackslash(const std::string& path, const CodePage& cp) {
  if (EndsWithChar(path, '\\', cp)) return path;
  return path + '\\';
}

bool IsAbsoluteWinPath(const std::string& path, const CodePage& cp) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  // "\\server\share": a server name that is not "." or "?" (the device
  // namespaces), then a share name.
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
  const size_t sep = FindChar(path, '\\', cp, 2);
  if (sep == std::string::npos || sep == 2 || sep + 1 >= path.size() || path[sep + 1] == '\\') return false;
  const std::string server = path.substr(2, sep - 2);
  return server != "." && server != "?";
}

std::string InstallFolderFault(const std::string& folder, const CodePage& cp) {
  if (folder.empty()) return "The installation folder is not set";
  if (!IsAbsoluteWinPath(folder, cp)) return "The installation folder is not an absolute path: " + folder;
  return "";
}

std::string DeviceBase(const std::string& name, const CodePage& cp) {
  const size_t dot = FindChar(name, '.', cp);
  std::string base = name.substr(0, dot);
  while (EndsWithChar(base, ' ', cp)) base.pop_back();
  return base;
}

std::string DeviceNameOf(const std::string& name, const CodePage& cp) {
  const std::string base = DeviceBase(name, cp);
  return IsReservedDeviceName(base, cp) ? base : std::string();
}

std::string WinFileNameFault(const std::string& name, const CodePage& cp) {
  if (name.empty()) return "empty file name";
  for (size_t i = 0; i < name.size(); i += CharAt(name, i, cp)) {
    if (CharAt(name, i, cp) != 1) continue;
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 32) return "control character " + Hex2(c) + " in '" + name + "'";
    if (std::strchr("<>:\"/\\|?*", c))
      return std::string("'") + name + "' holds '" + char(c) + "', which Windows does not allow in a file name";
  }
  const char last = name.back();
  if (EndsWithChar(name, '.', cp) || EndsWithChar(name, ' ', cp))
    return "'" + name + "' ends with " + (last == '.' ? "a dot" : "a blank") + ", which Windows drops";
  const std::string device = DeviceNameOf(name, cp);
  if (!device.empty()) return "'" + name + "' is the reserved device name " + device;
  return "";
}

}  // namespace dariza
