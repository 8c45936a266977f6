// Permission grants, integrity levels and the COM registration.
#pragma once
#include <string>

namespace dariza {

bool GetEveryoneAccount(std::string& account, std::string& domain);
// Requests the grant of change access on `path`: started hidden, without
// waiting, by the command queue's worker.
void GrantEveryoneChange(const std::string& path);
void GrantProductPermissions();
void SetLowIntegrity();
void RegisterComObject();
void UnregisterComObject();

}  // namespace dariza
