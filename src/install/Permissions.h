// Permission grants, integrity levels and the COM registration.
#pragma once
#include <string>

#include "core/GrantRules.h"

namespace dariza {

bool GetEveryoneAccount(std::string& account, std::string& domain);
// Requests the grant of change access on `path`: started hidden, without
// waiting, by the command queue's worker.
void GrantEveryoneChange(const std::string& path);
// A payload file just written (or whose writing broke off): granted unless
// `verdict`, what its bytes showed, makes it a program image; the step log
// says which and why.
void GrantPayloadFile(const std::string& path, ImageProbe::Verdict verdict);
void GrantProductPermissions();
void SetLowIntegrity();
void RegisterComObject();
void UnregisterComObject();

}  // namespace dariza
