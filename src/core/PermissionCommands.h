// The hidden permission and integrity commands the installation starts, and
// the registry object names the security functions take, kept portable so
// their exact form is tested natively.
#pragma once
#include <string>
#include <vector>

namespace dariza {

// Grant of change access (read, write, execute, delete) to the Everyone group:
// "<systemDir>\cacls.exe "<path>" /g "<account>":c /e". The tool is named by
// its full path so a planted cacls.exe beside the installer is never run.
std::string GrantCommand(const std::string& systemDir, const std::string& path, const std::string& account);

// The five files that get the low integrity level, in order.
const std::vector<std::string>& LowIntegrityFiles();
// "<systemDir>\Icacls.exe "<setupDir>\<file>" /SetIntegrityLevel Level:L"
std::string IntegrityCommand(const std::string& systemDir, const std::string& setupDir, const std::string& file);

// The registry object name for the security functions: root prefix
// ("CLASSES_ROOT\", "CURRENT_USER\", "MACHINE\", "USERS\") + path; other roots
// leave the path unchanged.
std::string RegistryObjectName(unsigned long rootHandleValue, const std::string& path);

}  // namespace dariza
