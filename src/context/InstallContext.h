// The one process-wide record of the installation: folders, licence text,
// product identity, run flags, the trailer and the archive directory.
#pragma once
#include <cstdint>
#include <string>

#include "core/Archive.h"
#include "core/CommandLine.h"
#include "core/Trailer.h"

namespace dariza {

struct InstallContext {
  std::string WindowsDir;
  std::string ProgramFilesDir;
  std::string TempDir;
  std::string SetupDir;
  std::string EleatheBmpPath;
  std::string RetafteBmpPath;
  std::string LicenseText;
  std::string ProductName;        // "name" as the package wrote it, in its code page: what the wizard shows
  std::string StoredProductName;  // the same in the system's page: the registry records, the program group
  std::string ProductGuid;
  bool SchoolIsTwo = false;
  bool UnsafeGrants = false;     // "unsafegrants=1": every payload file and the folder granted to Everyone
  // The run mode: wizard (no recognised argument), silent ("-s") or
  // continuation ("-reboot" and a folder); set once by the entry.
  RunMode Mode = RunMode::Wizard;
  bool AlreadyInstalled = false;
  int32_t WriteFailed = 0;
  std::string ResultFilePath;
  int32_t EntryCount = 0;
  PackageTrailer Trailer;
  uint8_t Directory[kDirectorySize] = {};

  bool SequenceDone = false;     // RunInstallSequence ran to its end, on either path
  bool RestartStarted = false;   // the wizard asked Windows to restart, and Windows took it
  bool WizardErrorShown = false; // the wizard showed an error that ended an installation attempt
  std::string ExePath;           // argument 0 as the system reports it (GetModuleFileNameA)
  std::string EveryoneAccount;   // local name of the World SID, looked up at load time
  std::string EveryoneDomain;
};

extern InstallContext Ctx;

// What the wizard offers the installation while it runs (the wizard window);
// silent and continuation runs pass none.
class InstallUi {
 public:
  virtual ~InstallUi() = default;
  // Disables NextButton and CancelButton and greys the Close command.
  virtual void BeginInstall() = 0;
  virtual void SetProgressMax(int max) = 0;
  virtual void StepProgress() = 0;
  virtual void ProcessMessages() = 0;
};

}  // namespace dariza
