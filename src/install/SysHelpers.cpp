// The installation's program starts and the system folders it records.
#include "install/SysHelpers.h"

#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/SystemCodePage.h"
#include "win/Messages.h"
#include "win/RegValues.h"
#include "win/System.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/ProgramPath.h"
#include "core/Text.h"
#include "core/WinPath.h"

namespace dariza {

KernelHandle StartProgram(const std::string& cmdline, WORD showMode) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = showMode;
  PROCESS_INFORMATION pi{};
  // The program is named to CreateProcessA by its full path, so it does not
  // search the installer's folder, the current folder or the PATH for it.
  std::string program;
  for (const std::string& file : ProgramCandidates(cmdline, SystemDir(), SystemAnsi())) {
    if (FileExists(file)) {
      program = file;
      break;
    }
  }
  if (program.empty()) {
    LogF("command not started, no program named by a full path: %s", cmdline.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return KernelHandle();
  }
  // The whole command line, however long (a cut one would start the wrong
  // thing), in a copy: CreateProcessA may write into it.
  std::vector<char> line(cmdline.begin(), cmdline.end());
  line.push_back('\0');
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &si, &pi)) {
    LogF("command not started, error %s: %s", LogError(GetLastError()).c_str(), cmdline.c_str());
    return KernelHandle();
  }
  KernelHandle process(pi.hProcess);
  const KernelHandle thread(pi.hThread);
  LogF("command started, process %lu: %s", static_cast<unsigned long>(pi.dwProcessId), cmdline.c_str());
  return process;
}

void WaitForProgram(HANDLE process, const std::string& cmdline) {
  while (WaitForSingleObject(process, 500) == WAIT_TIMEOUT) ProcessPendingMessages();
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code))
    LogF("command ended, exit code %ld: %s", static_cast<long>(static_cast<int32_t>(code)), cmdline.c_str());
  else
    LogF("command ended, exit code not read: error %s: %s", LogError(GetLastError()).c_str(), cmdline.c_str());
}

bool RunProgram(const std::string& cmdline, WORD showMode, bool wait) {
  KernelHandle process = StartProgram(cmdline, showMode);
  if (!process) return false;
  if (wait) WaitForProgram(process.get(), cmdline);
  return true;
}

void InitSystemFolders() {
  std::vector<char> buf(256);
  UINT n = GetWindowsDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  if (n >= buf.size()) {  // the buffer was too small: n is the size needed
    buf.resize(n + 1);
    n = GetWindowsDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  }
  if (n > 0 && n < buf.size()) Ctx.WindowsDir.assign(buf.data(), n);

  // No view flag: a 32-bit installer on 64-bit Windows reads the 32-bit view
  // and so gets the 32-bit Program Files folder.
  RegKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_ALL_ACCESS,
                    key.put()) == ERROR_SUCCESS)
    ReadRegText(key.get(), "ProgramFilesDir", Ctx.ProgramFilesDir);  // empty when it is not there
}

}  // namespace dariza
