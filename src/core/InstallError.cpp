#include "core/InstallError.h"

namespace dariza {

std::string MsgCannotCreateFile(const std::string& path) { return "Cannot create file " + path; }
std::string MsgCannotOpenFile(const std::string& path) { return "Cannot open file " + path; }
std::string MsgFailedToSetData(const std::string& name) { return "Failed to set data for '" + name + "'"; }

}  // namespace dariza
