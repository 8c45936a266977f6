// The command line that installs the product's service.
#pragma once
#include <string>

namespace dariza {

// ""<setupDir>\ostsrv.exe" /install /silent": quoted so a folder with blanks
// is not split by CreateProcess.
std::string ServiceInstallCommand(const std::string& setupDir);

// What a driver start's error means for an administrator, for the errors
// Windows 10 and 11 give a driver they refuse (577: its signature is not
// accepted; 1275: blocked by memory integrity or the blocklist); "" for any
// other error, whose system text says enough.
const char* DriverStartHint(unsigned long error);

}  // namespace dariza
