// The login library binding of the password page. The password passes
// through here only on its way to the library: it is never written, logged
// or shown, and the copy made for the call is wiped afterwards.
#include "wizard/PasswordWin.h"

#include <windows.h>

#include <vector>

#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "core/PageFlow.h"
#include "install/Handles.h"
#include "install/SysHelpers.h"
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

int PreparePassword() {
  ChangePassProc = nullptr;
  CarryOver(Ctx.WindowsDir + "\\Eleathe.bmp");
  CarryOver(Ctx.WindowsDir + "\\Eleather.bmp");
  if (FindProductWindow()) return 1;
  if (FileExists(Ctx.EleatheBmpPath)) return 2;
  HMODULE h = LoadLibraryByPath(Ctx.SetupDir + "\\Ostlogin.dll");
  if (!h) return -1;
  LoginLibrary().reset(h);
  ChangePassProc = LoginLibrary().Proc<ChangePassFn>("ChangePass");
  return 0;
}

bool HasChangePass() { return ChangePassProc != nullptr; }

int CallChangePass(const std::string& newPassword) {
  if (!ChangePassProc) return -1;
  std::vector<uint8_t> counted = MakeCountedString(newPassword);
  int result = ChangePassProc(nullptr, reinterpret_cast<const char*>(counted.data() + kCountedStringChars));
  Wipe(counted);
  return result;
}

}  // namespace dariza
