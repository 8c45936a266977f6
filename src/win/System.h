// What the system is and grants: its folder, its version, a privilege of
// the process, and text in the system's code page widened to UTF-16.
#pragma once
#include <string>
#include <vector>

namespace dariza {

std::string SystemDir();  // GetSystemDirectoryA, no trailing backslash
void EnablePrivilege(const char* name);
bool IsWindowsVersion6();
// The major version Windows reports to this program, read once while it
// loads (5 on XP, 6 on Vista to 8.1, 10 after); 0 when it cannot be read.
unsigned long ReportedWindowsMajor();

// The text in UTF-16 from the system's ANSI code page (MB_PRECOMPOSED),
// ended by a zero; just the zero when it cannot be converted.
std::vector<wchar_t> Widen(const std::string& text);

}  // namespace dariza
