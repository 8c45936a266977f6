// The installer's error types: InstallError for the platform-layer failures
// whose messages callers rely on ("Stream read error", "Cannot create file
// %s", ...), InvalidInput for what a portable rule refuses to encode or fill.
#pragma once
#include <exception>
#include <string>
#include <utility>

namespace dariza {

// Keeps its message in a std::string of its own. The standard library's
// error classes (std::runtime_error and its kin) keep theirs in a second,
// reference-counted string implementation, which would add about 45 KB to
// each Windows image.
class Error : public std::exception {
 public:
  explicit Error(std::string msg) : msg_(std::move(msg)) {}
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  std::string msg_;
};

struct InstallError : Error {
  using Error::Error;
};

// Input a portable rule refuses: a message format it cannot fill, archive
// entries or a resource bundle it cannot encode.
struct InvalidInput : Error {
  using Error::Error;
};

// Message texts the installer's callers rely on.
std::string MsgCannotCreateFile(const std::string& path);  // "Cannot create file %s"
std::string MsgCannotOpenFile(const std::string& path);    // "Cannot open file %s"
std::string MsgFailedToSetData(const std::string& name);   // "Failed to set data for '%s'"
inline const char* kStreamReadError = "Stream read error";
inline const char* kStreamWriteError = "Stream write error";

}  // namespace dariza
