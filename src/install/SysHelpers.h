// The installation's program starts (by full path, waited for with window
// messages handled) and the system folders the context records.
#pragma once
#include <windows.h>

#include <string>

#include "win/Handles.h"

namespace dariza {

// Starts a command line (CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS); with
// `wait`, polls every 500 ms and handles window messages until it ends.
bool RunProgram(const std::string& cmdline, WORD showMode, bool wait);
// Starts a command line as RunProgram does; the new process's handle, empty
// when it could not be started.
KernelHandle StartProgram(const std::string& cmdline, WORD showMode);
// Waits for a program StartProgram started, polling every 500 ms and
// handling window messages in between (a visible wizard keeps repainting, and
// a program that messages every window is answered), then logs its exit code.
void WaitForProgram(HANDLE process, const std::string& cmdline);
void InitSystemFolders();  // Ctx.WindowsDir, Ctx.ProgramFilesDir

}  // namespace dariza
