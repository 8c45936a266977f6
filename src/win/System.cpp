// The system's folder, version and privileges; see System.h.
#include "win/System.h"

#include <windows.h>

#include "win/Handles.h"
#include "win/SystemCodePage.h"
#include "core/WinPath.h"

namespace dariza {

namespace {

DWORD ReadMajorVersion() {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  return GetVersionExA(&vi) ? vi.dwMajorVersion : 0;
}

// The version the system reports to this program does not change while it
// runs; it is read once, while the program loads.
DWORD ReportedMajorVersion() {
  static const DWORD major = ReadMajorVersion();
  return major;
}
const DWORD kMajorReadAtLoad = ReportedMajorVersion();

}  // namespace

std::vector<wchar_t> Widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> buf(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, buf.data(), n);
  return buf;
}

std::string SystemDir() {
  std::vector<char> buf(MAX_PATH + 1);
  UINT n = GetSystemDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetSystemDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  }
  if (n == 0 || n >= buf.size()) return {};
  return ExcludeTrailingBackslash(std::string(buf.data(), n), SystemAnsi());
}

void EnablePrivilege(const char* name) {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) return;
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &tp.Privileges[0].Luid)) return;
  AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
}

unsigned long ReportedWindowsMajor() { return ReportedMajorVersion(); }

bool IsWindowsVersion6() {
  (void)kMajorReadAtLoad;
  return ReportedMajorVersion() == 6;
}

}  // namespace dariza
