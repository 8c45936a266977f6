// Registry records of the product and the configuration command.
#pragma once
#include <windows.h>

#include <string>

#include "win/Handles.h"

namespace dariza {

void RunConfigCommand();
void WriteProductRecords();
// Adds an inheritable entry giving the Everyone group read, write and delete
// on the key and its subkeys (root prefix table as for the security calls).
bool GrantRegKeyEveryone(unsigned long root, const std::string& path);

// Opens (creating when missing) a key with KEY_ALL_ACCESS and writes a REG_SZ
// value. A key that does not open is passed over (the step log says so); a
// value that cannot be written into the opened key raises
// InstallError("Failed to set data for '%s'"). A step that must know whether
// the key opened uses the two pieces below.
void WriteRegString(HKEY root, const std::string& key, const std::string& name, const std::string& data);

// The pieces WriteRegString is made of, for steps that write several values
// into one key. Paths are below the root, without a leading backslash; no
// registry-view flag, so a 32-bit installer writes the 32-bit view.
RegKey OpenOrCreateKey(HKEY root, const std::string& key);  // empty when it did not open
void SetRegString(HKEY key, const std::string& name, const std::string& data);  // throws as above
// Deletes the key and all its subkeys (the subkeys first); false when the
// key itself could not be deleted.
bool DeleteKeyTree(HKEY root, const std::string& key);

}  // namespace dariza
