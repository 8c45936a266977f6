// The service program's install command.
#include "core/ServiceCommands.h"

#include "core/Quoted.h"

namespace dariza {

std::string ServiceInstallCommand(const std::string& setupDir) {
  return Quoted(setupDir + "\\ostsrv.exe") + " /install /silent";
}

const char* DriverStartHint(unsigned long error) {
  switch (error) {
    case 577:  // ERROR_INVALID_IMAGE_HASH
      return "Windows does not accept the driver's signature (since Windows 10 1607 a new kernel driver needs "
             "Microsoft's signature while Secure Boot is on)";
    case 1275:  // ERROR_DRIVER_BLOCKED
      return "Windows blocked the driver (memory integrity, on by default on new Windows 11 computers, or the "
             "vulnerable driver blocklist)";
    default:
      return "";
  }
}

}  // namespace dariza
