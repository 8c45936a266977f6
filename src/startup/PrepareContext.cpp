// Start-up: the load-time steps and the preparation of InstallContext from
// the system, the package, the resource library and the registry.
#include "startup/PrepareContext.h"

#include <windows.h>

#include <cstring>

#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "core/Text.h"
#include "install/Handles.h"
#include "install/Permissions.h"
#include "install/SysHelpers.h"
#include "package/Package.h"
#include "restext/ResUtils.h"
#include "startup/WorkingFolder.h"

namespace dariza {

namespace {

std::string ModulePath() {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, &buf[0], static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return buf.substr(0, n);
    buf.resize(buf.size() * 2);
  }
}

// The value named `name` (empty: the default value) as text; false when the
// value is missing or not a string.
bool ReadRegText(HKEY key, const std::string& name, std::string& out) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  std::string buf(size + 1, '\0');
  DWORD got = size;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&buf[0]), &got) != ERROR_SUCCESS)
    return false;
  buf.resize(got);
  // Stored strings usually carry their terminating zero; one may not.
  size_t end = buf.find('\0');
  out = end == std::string::npos ? buf : buf.substr(0, end);
  return true;
}

void LookUpExistingInstallation() {
  if (Ctx.AlreadyInstalled) return;
  RegKey key;
  // No registry-view flag: a 32-bit installer reads the 32-bit view under WOW64.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\kaostras", 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
  std::string folder;
  if (!ReadRegText(key.get(), Ctx.ProductName, folder)) return;
  Ctx.AlreadyInstalled = DirectoryExists(folder);
  if (Ctx.AlreadyInstalled) Ctx.SetupDir = ExcludeTrailingBackslash(folder);
}

}  // namespace

void LoadTimeInit() {
  // Before any library is loaded, so a DLL planted beside the installer (often
  // in a Downloads folder) is never picked up.
  RestrictDllSearch();
  Ctx.ExePath = ModulePath();

  char win[257] = {};
  UINT n = GetWindowsDirectoryA(win, sizeof win);
  std::string windows = IncludeTrailingBackslash(std::string(win, n < sizeof win ? n : 0));
  Ctx.EleatheBmpPath = windows + "Eleathe.bmp";
  Ctx.RetafteBmpPath = windows + "Retafte.bmp";

  GetEveryoneAccount(Ctx.EveryoneAccount, Ctx.EveryoneDomain);
}

bool PrepareContext() {
  InitSystemFolders();
  Ctx.TempDir = PrepareWorkingFolder(Ctx.WindowsDir);
  Ctx.Trailer = PackageTrailer{};
  std::memset(Ctx.Directory, 0, sizeof Ctx.Directory);

  ReadPackage();
  if (!Ctx.Trailer.HasSignature()) return false;

  // Only the library this run wrote to its own working folder is ever bound.
  if (Ctx.Trailer.LibrarySize <= 0) return false;
  const std::string library = Ctx.TempDir + "\\Ostrares.dll";
  if (!FileExists(library)) return false;
  BindResLibrary(Ctx.TempDir);
  if (!ResLibraryBound()) return false;

  Ctx.SetupDir = ResText("setupdir");
  ReplaceAll(Ctx.SetupDir, "$pf", Ctx.ProgramFilesDir, WinUpper);
  Ctx.EleatheBmpPath = Ctx.SetupDir + "\\Eleathe.bmp";

  LookUpExistingInstallation();
  return true;
}

}  // namespace dariza
