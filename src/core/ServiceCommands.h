// The command line that installs the product's service.
#pragma once
#include <string>

namespace dariza {

// ""<setupDir>\ostsrv.exe" /install /silent": quoted so a folder with blanks
// is not split by CreateProcess.
std::string ServiceInstallCommand(const std::string& setupDir);

}  // namespace dariza
