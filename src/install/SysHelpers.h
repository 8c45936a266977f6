// Small system operations shared by every installation step.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace dariza {

int MsgBox(HWND owner, const std::string& caption, const std::string& text, UINT style);
// Starts a command line (CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS); with
// `wait`, polls every 500 ms and handles window messages until it ends.
bool RunProgram(const std::string& cmdline, WORD showMode, bool wait);
// Starts a command line as RunProgram does; the new process's handle (the
// caller closes it), or nullptr when it could not be started.
HANDLE StartProgram(const std::string& cmdline, WORD showMode);
// Waits for a program StartProgram started, polling every 500 ms and
// handling window messages in between (a visible wizard keeps repainting, and
// a program that messages every window is answered), then logs its exit code.
void WaitForProgram(HANDLE process, const std::string& cmdline);
// Waits up to `ms` for `object` to be signalled, handling window messages
// every 50 ms meanwhile, so a visible wizard keeps answering; true when it
// was signalled. With no object it is a pause that handles messages.
bool WaitHandlingMessages(HANDLE object, DWORD ms);
void InitSystemFolders();   // Ctx.WindowsDir, Ctx.ProgramFilesDir
std::string SystemDir();    // GetSystemDirectoryA, no trailing backslash
std::string BrowseForFolder(HWND owner, const std::string& title);
void EnablePrivilege(const char* name);
bool IsWindowsVersion6();

// The text in UTF-16 from the system's ANSI code page (MB_PRECOMPOSED),
// ended by a zero; just the zero when it cannot be converted.
std::vector<wchar_t> Widen(const std::string& text);

// The short (8.3) and long forms of an existing path (GetShortPathNameA,
// GetLongPathNameA); the path itself when the form cannot be had.
std::string ShortPathName(const std::string& path);
std::string LongPathName(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);  // creates missing parents too
void ProcessPendingMessages();

}  // namespace dariza
