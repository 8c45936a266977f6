// The password page's system side: carrying over a password file left in
// the Windows folder, the product-running and password-file tests, and the
// login library "Ostlogin.dll" with its "ChangePass" entry.
#pragma once
#include <string>

namespace dariza {

// 0: show the page (library loaded), 1: the product is running, 2: a
// password file is present, -1: the login library did not load.
int PreparePassword();
// "ChangePass" was resolved by the last PreparePassword.
bool HasChangePass();
// Hands the new password to "ChangePass" (no old password); its result.
int CallChangePass(const std::string& newPassword);

}  // namespace dariza
