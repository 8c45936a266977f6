// Start-up: load-time steps and the preparation of InstallContext.
#pragma once
#include <string>

namespace dariza {

void LoadTimeInit();     // password-file paths, Everyone account
// Returns false when the package is damaged (no trailer, or no library could
// be bound): the caller ends the process with exit code 1, showing nothing.
// The step log's files open as soon as the working folder exists: `logFile`
// is the "-log" argument; a continuation run takes the one its first run left.
bool PrepareContext(const std::string& logFile, bool continuation);

}  // namespace dariza
