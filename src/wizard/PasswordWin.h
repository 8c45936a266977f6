// The password page's system side: carrying over a password file left in
// the Windows folder, the product-running and password-file tests, and the
// login library "Ostlogin.dll" with its "ChangePass" entry.
#pragma once
#include <string>

#include "wizard/WizardHost.h"

namespace dariza {

// Whether the password page is shown (the login library loaded) or why it is
// passed over.
PasswordPage PreparePassword();
// "ChangePass" was resolved by the last PreparePassword.
bool HasChangePass();
// Hands the new password to "ChangePass" (no old password); its result.
int CallChangePass(const std::string& newPassword);

}  // namespace dariza
