// Permission grants, integrity levels and the COM registration.
#pragma once
#include <string>

namespace dariza {

bool GetEveryoneAccount(std::string& account, std::string& domain);
// Starts, hidden and without waiting, the grant of change access on `path`.
void GrantEveryoneChange(const std::string& path);
void GrantProductPermissions();
void SetLowIntegrity();
void RegisterComObject();
void UnregisterComObject();

}  // namespace dariza
