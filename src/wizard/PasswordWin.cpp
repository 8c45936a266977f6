// The login library binding of the password page. The password passes
// through here only on its way to the library: it is never written, logged
// or shown, and the copy made for the call is wiped afterwards.
#include "wizard/PasswordWin.h"

#include <windows.h>

#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "context/StepLog.h"
#include "core/LoginString.h"
#include "package/Package.h"

namespace dariza {

namespace {

// stdcall, two 32-bit arguments: the old password (none) and a pointer to
// the characters of the new one, which sit in a counted string.
using ChangePassFn = int(__stdcall*)(const char* oldPassword, const char* newPassword);

ChangePassFn ChangePassProc = nullptr;

// The login library stays loaded until the process ends.
Module& LoginLibrary() {
  static Module lib;
  return lib;
}

void CarryOver(const std::string& from) {
  // Never over an existing file; the outcome is left to the existence test.
  if (FileExists(from)) CopyFileA(from.c_str(), Ctx.EleatheBmpPath.c_str(), TRUE);
}

void Wipe(std::vector<uint8_t>& buf) {
  volatile uint8_t* p = buf.data();
  for (size_t i = 0; i < buf.size(); ++i) p[i] = 0;
}

}  // namespace

PasswordPage PreparePassword() {
  ChangePassProc = nullptr;
  YieldLogFile(Ctx.EleatheBmpPath);
  CarryOver(Ctx.WindowsDir + "\\Eleathe.bmp");
  CarryOver(Ctx.WindowsDir + "\\Eleather.bmp");
  if (FindProductWindow()) {
    LogLine("password page passed over: the product is running");
    return PasswordPage::ProductRunning;
  }
  if (FileExists(Ctx.EleatheBmpPath)) {
    LogF("password page passed over: a password is set already (%s)", Ctx.EleatheBmpPath.c_str());
    return PasswordPage::PasswordFilePresent;
  }
  const std::string path = Ctx.SetupDir + "\\Ostlogin.dll";
  Module lib = LoadLibraryByPath(path);
  if (!lib) {
    LogLine("password page passed over: the login library did not load");
    return PasswordPage::LoginLibraryNotLoaded;
  }
  LoginLibrary() = std::move(lib);
  ChangePassProc = LoginLibrary().Proc<ChangePassFn>("ChangePass");
  LogF("password page shown: login library %s loaded%s", path.c_str(), ChangePassProc ? "" : ", without ChangePass");
  return PasswordPage::Show;
}

bool HasChangePass() { return ChangePassProc != nullptr; }

int CallChangePass(const std::string& newPassword) {
  if (!ChangePassProc) return -1;
  std::vector<uint8_t> counted = MakeCountedString(newPassword);
  int result = ChangePassProc(nullptr, reinterpret_cast<const char*>(counted.data() + kCountedStringChars));
  Wipe(counted);
  // The answer only: the password, and anything about it, stays out of the log.
  LogF("password handed to the login library: ChangePass returned %d", result);
  return result;
}

}  // namespace dariza
