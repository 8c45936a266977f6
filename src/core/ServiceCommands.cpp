// The service program's install command.
#include "core/ServiceCommands.h"

#include "core/Quoted.h"

namespace dariza {

std::string ServiceInstallCommand(const std::string& setupDir) {
  return Quoted(setupDir + "\\ostsrv.exe") + " /install /silent";
}

}  // namespace dariza
