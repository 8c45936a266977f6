// Start-up: the load-time steps and the preparation of InstallContext from
// the system, the package, the resource library and the registry.
#include "startup/PrepareContext.h"

#include <windows.h>

#include <cstring>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/RegValues.h"
#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "context/StepLog.h"
#include "core/CodePage.h"
#include "core/InstallError.h"
#include "core/PackageText.h"
#include "core/StepLogRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "install/InstallFolder.h"
#include "install/Permissions.h"
#include "install/Services.h"
#include "install/SysHelpers.h"
#include "package/InstallerFile.h"
#include "package/Package.h"
#include "restext/ResUtils.h"
#include "startup/WorkingFolder.h"
#include "win/SystemCodePage.h"
#include "core/ResSettings.h"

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

void LookUpExistingInstallation() {
  if (Ctx.AlreadyInstalled) return;
  RegKey key;
  // No registry-view flag: a 32-bit installer reads the 32-bit view under WOW64.
  const LONG opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\kaostras", 0, KEY_READ, key.put());
  if (opened != ERROR_SUCCESS) {
    LogF("existing installation: none (HKLM\\SOFTWARE\\kaostras: %s)", LogError(opened).c_str());
    return;
  }
  std::string folder;
  if (!ReadRegText(key.get(), Ctx.StoredProductName, folder)) {
    LogF("existing installation: none (no value \"%s\" under HKLM\\SOFTWARE\\kaostras)",
         Ctx.StoredProductName.c_str());
    return;
  }
  Ctx.AlreadyInstalled = DirectoryExists(folder);
  if (Ctx.AlreadyInstalled)
    Ctx.SetupDir = NormalInstallFolder(ExcludeTrailingBackslash(folder, SystemAnsi()), "the registered folder");
  if (Ctx.AlreadyInstalled)
    LogF("existing installation found in %s", Ctx.SetupDir.c_str());
  else
    LogF("existing installation: none (the registered folder %s does not exist)", folder.c_str());
}

std::string FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "size unknown";
  const unsigned long long size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return std::to_string(size) + " bytes";
}

// The code page the builder recorded in the installer's own version
// resource (its first translation; 1252 for the neutral one a 1252 build
// keeps); 0 when the resource holds no translation at all.
unsigned OwnPackageCodePage() {
  HRSRC res = FindResourceA(nullptr, MAKEINTRESOURCEA(1), RT_VERSION);
  HGLOBAL loaded = res ? LoadResource(nullptr, res) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  uint32_t translations[8];
  const size_t n = data ? ReadVersionTranslations(static_cast<const uint8_t*>(data), SizeofResource(nullptr, res),
                                                  translations, 8)
                        : 0;
  return PackageReadingPage(n, PackageCodePage(translations, n), 0);
}

// The names of the package that Windows stores, each taken into the
// system's page once, here, before anything is written: a name the page
// cannot hold ends the run (PackageNameForSystem) while nothing is
// installed. The rest of the run meets only names in the system's page.
void TakePackageNames() {
  if (!PackagePageReadable()) throw InstallError(MissingCodePageError(PackageAnsi().Id(), SystemAnsi().Id()));
  Ctx.StoredProductName = PackageNameForSystem(Ctx.ProductName, "the product name (\"name\")");
  Ctx.ProductGuid = PackageNameForSystem(Ctx.ProductGuid, "the product identifier (\"guid\")");
  // Read again where they are written (ResName); taken here so a name
  // Windows cannot store refuses the run before it begins.
  for (const char* key : {settings::kSetupDir, settings::kConfig, settings::kPublish, settings::kUrl, settings::kVer})
    ResName(key);
  ResNameSection("shortcut");
}

void LogWindowsVersion() {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  if (!GetVersionExA(&vi)) {
    LogF("Windows version not reported: %s", LogError(GetLastError()).c_str());
    return;
  }
  LogF("Windows version reported to the installer: %lu.%lu build %lu%s%s, %s", vi.dwMajorVersion,
       vi.dwMinorVersion, vi.dwBuildNumber, vi.szCSDVersion[0] ? ", " : "", vi.szCSDVersion,
       IsWin64() ? "64-bit Windows (the installer runs under WOW64)" : "32-bit Windows");
}

}  // namespace

void LoadTimeInit() {
  // Before any library is loaded, so a DLL planted beside the installer (often
  // in a Downloads folder) is never picked up.
  RestrictDllSearch();
  Ctx.ExePath = ModulePath();
  LogF("installer %s, %s", Ctx.ExePath.c_str(), FileSize(Ctx.ExePath).c_str());
  // Held from here to the end of the run: nothing reads this file by its
  // name again (package/InstallerFile.h).
  OpenInstallerFile(Ctx.ExePath);
  LogWindowsVersion();
  const unsigned packagePage = OwnPackageCodePage();
  InitPackageCodePage(packagePage);
  LogLine(CodePageLine(packagePage, SystemAnsi().Id()));

  char win[257] = {};
  UINT n = GetWindowsDirectoryA(win, sizeof win);
  std::string windows = IncludeTrailingBackslash(std::string(win, n < sizeof win ? n : 0), SystemAnsi());
  Ctx.EleatheBmpPath = windows + "Eleathe.bmp";
  Ctx.RetafteBmpPath = windows + "Retafte.bmp";

  if (GetEveryoneAccount(Ctx.EveryoneAccount, Ctx.EveryoneDomain))
    LogF("Everyone group's local name: %s", Ctx.EveryoneAccount.c_str());
  else
    LogF("Everyone group's local name not found: %s", LogError(GetLastError()).c_str());
}

bool PrepareContext(const std::string& logFile, bool continuation) {
  InitSystemFolders();
  LogF("Windows folder %s, Program Files %s", Ctx.WindowsDir.c_str(), Ctx.ProgramFilesDir.c_str());
  Ctx.TempDir = PrepareWorkingFolder(Ctx.WindowsDir);
  LogF("working folder %s", Ctx.TempDir.c_str());
  OpenStepLog(Ctx.TempDir, logFile, continuation);
  Ctx.Trailer = PackageTrailer{};
  std::memset(Ctx.Directory, 0, sizeof Ctx.Directory);

  ReadPackage();
  if (!Ctx.Trailer.HasSignature()) {
    LogLine("no package trailer found: the file is no complete installer");
    return false;
  }

  // Only the library this run wrote to its own working folder is ever bound.
  const std::string library = Ctx.TempDir + "\\Ostrares.dll";
  if (Ctx.Trailer.LibrarySize <= 0 || !FileExists(library)) {
    LogLine("no resource library to bind: the package carries none, or it was not written");
    return false;
  }
  BindResLibrary(Ctx.TempDir);
  if (!ResLibraryBound()) {
    LogF("resource library %s not bound", library.c_str());
    return false;
  }
  TakePackageNames();
  LogF("resource library bound: product \"%s\", identifier \"%s\"", Ctx.StoredProductName.c_str(),
       Ctx.ProductGuid.c_str());
  if (Ctx.UnsafeGrants)
    LogLine("unsafegrants=1: every payload file, programs and drivers included, and the installation folder are "
            "granted to Everyone (unsafe)");

  Ctx.SetupDir = ResName(settings::kSetupDir);
  ReplaceAll(Ctx.SetupDir, "$pf", Ctx.ProgramFilesDir, SystemAnsi());
  Ctx.SetupDir = NormalInstallFolder(Ctx.SetupDir, "default");
  Ctx.EleatheBmpPath = Ctx.SetupDir + "\\Eleathe.bmp";
  LogF("installation folder (default, from \"setupdir\"): %s", Ctx.SetupDir.c_str());

  LookUpExistingInstallation();
  return true;
}

}  // namespace dariza
