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

// The device names Windows reserves in every folder. The superscript digits
// are the Windows-1252 bytes of 1, 2 and 3.
bool IsReservedDeviceName(const std::string& base) {
  static const char* const kPlain[] = {"CON", "PRN", "AUX", "NUL"};
  std::string up;
  for (char c : base) up += static_cast<char>(AsciiUpper(static_cast<unsigned char>(c)));
  for (const char* n : kPlain)
    if (up == n) return true;
  if (up.size() != 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0)) return false;
  const unsigned char d = static_cast<unsigned char>(up[3]);
  return (d >= '0' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
}

}  // namespace

bool HasInvalidPathChar(const std::string& text) { return text.find_first_of("/:*?\"<>|") != std::string::npos; }

bool IsBadInstallPath(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return true;
  if (path.find("\\\\") != std::string::npos) return true;
  // Only the 255 characters after the drive part are examined.
  return HasInvalidPathChar(path.substr(2, 255));
}

std::string ExtractFilePath(const std::string& path) {
  const size_t pos = path.find_last_of("\\:");
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExcludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string IncludeTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path;
  return path + '\\';
}

bool IsAbsoluteWinPath(const std::string& path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\') return true;
  // "\\server\share": a server name that is not "." or "?" (the device
  // namespaces), then a share name.
  if (path.size() < 5 || path[0] != '\\' || path[1] != '\\') return false;
  const size_t sep = path.find('\\', 2);
  if (sep == std::string::npos || sep == 2 || sep + 1 >= path.size() || path[sep + 1] == '\\') return false;
  const std::string server = path.substr(2, sep - 2);
  return server != "." && server != "?";
}

std::string InstallFolderFault(const std::string& folder) {
  if (folder.empty()) return "The installation folder is not set";
  if (!IsAbsoluteWinPath(folder)) return "The installation folder is not an absolute path: " + folder;
  return "";
}

std::string DeviceBase(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return base;
}

std::string DeviceNameOf(const std::string& name) {
  const std::string base = DeviceBase(name);
  return IsReservedDeviceName(base) ? base : std::string();
}

std::string WinFileNameFault(const std::string& name) {
  if (name.empty()) return "empty file name";
  for (unsigned char c : name) {
    if (c < 32) return "control character " + Hex2(c) + " in '" + name + "'";
    if (std::strchr("<>:\"/\\|?*", c))
      return std::string("'") + name + "' holds '" + char(c) + "', which Windows does not allow in a file name";
  }
  const char last = name.back();
  if (last == '.' || last == ' ')
    return "'" + name + "' ends with " + (last == '.' ? "a dot" : "a blank") + ", which Windows drops";
  const std::string device = DeviceNameOf(name);
  if (!device.empty()) return "'" + name + "' is the reserved device name " + device;
  return "";
}

}  // namespace dariza
