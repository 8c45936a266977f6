// Small system operations shared by every installation step: message box,
// program start, system folders, folder dialog, privileges, version, files.
#include "install/SysHelpers.h"

#include <shlobj.h>

#include <vector>

#include "win/Handles.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/ProgramPath.h"
#include "core/Text.h"
#include "core/WinPath.h"

namespace dariza {

namespace {

DWORD ReadMajorVersion() {
  OSVERSIONINFOA vi{};
  vi.dwOSVersionInfoSize = sizeof vi;
  return GetVersionExA(&vi) ? vi.dwMajorVersion : 0;
}

// The version the system reports to this program does not change while it
// runs; it is read once, while the program loads.
DWORD ReportedMajorVersion() {
  static const DWORD major = ReadMajorVersion();
  return major;
}
const DWORD kMajorReadAtLoad = ReportedMajorVersion();

// A REG_SZ (or REG_EXPAND_SZ, unexpanded) value; empty when absent.
std::string ReadRegString(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return {};
  std::vector<char> buf(size + 1, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) != ERROR_SUCCESS)
    return {};
  return std::string(buf.data());  // cut at the first zero
}

}  // namespace

std::vector<wchar_t> Widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> buf(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text.c_str(), -1, buf.data(), n);
  return buf;
}

int MsgBox(HWND owner, const std::string& caption, const std::string& text, UINT style) {
  return MessageBoxA(owner, text.c_str(), caption.c_str(), style);
}

HANDLE StartProgram(const std::string& cmdline, WORD showMode) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = showMode;
  PROCESS_INFORMATION pi{};
  // The program is named to CreateProcessA by its full path, so it does not
  // search the installer's folder, the current folder or the PATH for it.
  std::string program;
  for (const std::string& file : ProgramCandidates(cmdline, SystemDir())) {
    if (FileExists(file)) {
      program = file;
      break;
    }
  }
  if (program.empty()) {
    LogF("command not started, no program named by a full path: %s", cmdline.c_str());
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // The whole command line, however long (a cut one would start the wrong
  // thing), in a copy: CreateProcessA may write into it.
  std::vector<char> line(cmdline.begin(), cmdline.end());
  line.push_back('\0');
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &si, &pi)) {
    LogF("command not started, error %s: %s", LogError(GetLastError()).c_str(), cmdline.c_str());
    return nullptr;
  }
  LogF("command started, process %lu: %s", static_cast<unsigned long>(pi.dwProcessId), cmdline.c_str());
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

void WaitForProgram(HANDLE process, const std::string& cmdline) {
  while (WaitForSingleObject(process, 500) == WAIT_TIMEOUT) ProcessPendingMessages();
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code))
    LogF("command ended, exit code %ld: %s", static_cast<long>(static_cast<int32_t>(code)), cmdline.c_str());
  else
    LogF("command ended, exit code not read: error %s: %s", LogError(GetLastError()).c_str(), cmdline.c_str());
}

bool WaitHandlingMessages(HANDLE object, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    // Elapsed time by unsigned difference, so a wrap of the tick count is harmless.
    const DWORD elapsed = GetTickCount() - start;
    const DWORD slice = elapsed >= ms ? 0 : (ms - elapsed < 50 ? ms - elapsed : 50);
    if (object) {
      if (WaitForSingleObject(object, slice) == WAIT_OBJECT_0) return true;
    } else if (slice > 0) {
      Sleep(slice);
    }
    ProcessPendingMessages();
    if (slice == 0) return false;
  }
}

bool RunProgram(const std::string& cmdline, WORD showMode, bool wait) {
  KernelHandle process(StartProgram(cmdline, showMode));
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
    Ctx.ProgramFilesDir = ReadRegString(key.get(), "ProgramFilesDir");
}

std::string SystemDir() {
  std::vector<char> buf(MAX_PATH + 1);
  UINT n = GetSystemDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetSystemDirectoryA(buf.data(), static_cast<UINT>(buf.size()));
  }
  if (n == 0 || n >= buf.size()) return {};
  return ExcludeTrailingBackslash(std::string(buf.data(), n));
}

std::string BrowseForFolder(HWND owner, const std::string& title) {
  // The shell dialog needs COM on this thread.
  ComScope com;
  CoTaskMemory root;
  LPITEMIDLIST rootList = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &rootList))) root.reset(rootList);

  BROWSEINFOA bi{};
  bi.hwndOwner = owner;
  bi.pidlRoot = static_cast<LPCITEMIDLIST>(root.get());
  bi.pszDisplayName = nullptr;
  bi.lpszTitle = title.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  CoTaskMemory chosen(SHBrowseForFolderA(&bi));
  if (!chosen) return {};

  char path[MAX_PATH + 1] = {};
  if (!SHGetPathFromIDListA(static_cast<LPCITEMIDLIST>(chosen.get()), path)) return {};
  return IncludeTrailingBackslash(path);
}

void EnablePrivilege(const char* name) {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, token.put())) return;
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, name, &tp.Privileges[0].Luid)) return;
  AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
}

bool IsWindowsVersion6() {
  (void)kMajorReadAtLoad;
  return ReportedMajorVersion() == 6;
}

namespace {

using PathFormFn = DWORD(WINAPI*)(LPCSTR, LPSTR, DWORD);

std::string PathForm(PathFormFn form, const std::string& path) {
  std::vector<char> buf(MAX_PATH + 1);
  DWORD n = form(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  if (n >= buf.size()) {  // the size needed, terminating zero included
    buf.resize(n + 1);
    n = form(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
  }
  return n > 0 && n < buf.size() ? std::string(buf.data(), n) : path;
}

}  // namespace

std::string ShortPathName(const std::string& path) { return PathForm(GetShortPathNameA, path); }
std::string LongPathName(const std::string& path) { return PathForm(GetLongPathNameA, path); }

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& path) {
  const std::string dir = ExcludeTrailingBackslash(path);
  if (dir.empty()) return false;
  if (DirectoryExists(dir)) return true;
  // Each parent is strictly shorter than its child, so this ends.
  const std::string parent = ExcludeTrailingBackslash(ExtractFilePath(dir));
  if (!parent.empty() && parent.size() < dir.size() && !ForceDirectories(parent)) return false;
  return CreateDirectoryA(dir.c_str(), nullptr) || DirectoryExists(dir);
}

void ProcessPendingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit request to the message loop that owns it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace dariza
