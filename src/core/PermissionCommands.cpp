// The permission and integrity command lines, and registry object names.
#include "core/PermissionCommands.h"

#include "core/Quoted.h"

namespace dariza {

std::string GrantCommand(const std::string& systemDir, const std::string& path, const std::string& account) {
  // Change access (":c") lets every account read, write and delete, but not
  // alter permissions or take ownership.
  return Quoted(systemDir + "\\cacls.exe") + " " + Quoted(path) + " /g " + Quoted(account) + ":c /e";
}

const std::vector<std::string>& LowIntegrityFiles() {
  static const std::vector<std::string> files = {"commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat",
                                                 "ostrah.ini"};
  return files;
}

std::string IntegrityCommand(const std::string& systemDir, const std::string& setupDir, const std::string& file) {
  return Quoted(systemDir + "\\Icacls.exe") + " " + Quoted(setupDir + "\\" + file) + " /SetIntegrityLevel Level:L";
}

std::string RegistryObjectName(unsigned long rootHandleValue, const std::string& path) {
  switch (rootHandleValue) {
    case 0x80000000UL: return "CLASSES_ROOT\\" + path;
    case 0x80000001UL: return "CURRENT_USER\\" + path;
    case 0x80000002UL: return "MACHINE\\" + path;
    case 0x80000003UL: return "USERS\\" + path;
    default: return path;
  }
}

}  // namespace dariza
