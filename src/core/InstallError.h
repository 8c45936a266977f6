// The one error type of the installer: the platform-layer failures whose
// messages callers rely on ("Stream read error", "Cannot create file %s", ...).
#pragma once
#include <stdexcept>
#include <string>

namespace dariza {

struct InstallError : std::runtime_error {
  explicit InstallError(const std::string& msg) : std::runtime_error(msg) {}
};

// Message texts the installer's callers rely on.
std::string MsgCannotCreateFile(const std::string& path);  // "Cannot create file %s"
std::string MsgCannotOpenFile(const std::string& path);    // "Cannot open file %s"
std::string MsgFailedToSetData(const std::string& name);   // "Failed to set data for '%s'"
inline const char* kStreamReadError = "Stream read error";
inline const char* kStreamWriteError = "Stream write error";

}  // namespace dariza
