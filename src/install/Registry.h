// Registry records of the product and the configuration command.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

void RunConfigCommand();
void WriteProductRecords();
// Adds an inheritable entry giving the Everyone group read, write and delete
// on the key and its subkeys (root prefix table as for the security calls).
bool GrantRegKeyEveryone(unsigned long root, const std::string& path);

// Opens (creating when missing) a key under HKLM with KEY_ALL_ACCESS and
// writes a REG_SZ value; throws InstallError("Failed to set data for '%s'")
// when the value cannot be written. Returns false when the key did not open.
bool WriteRegString(HKEY root, const std::string& key, const std::string& name, const std::string& data);

}  // namespace dariza
