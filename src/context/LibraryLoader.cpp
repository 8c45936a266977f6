// Loading libraries by full path; see LibraryLoader.h.
#include "context/LibraryLoader.h"

#include "context/StepLog.h"

namespace dariza {

static_assert(kLoadWithAlteredSearchPath == LOAD_WITH_ALTERED_SEARCH_PATH, "flag value");
static_assert(kLoadLibrarySearchDllLoadDir == LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, "flag value");
static_assert(kLoadLibrarySearchSystem32 == LOAD_LIBRARY_SEARCH_SYSTEM32, "flag value");

namespace {

// Written once by start-up on the main thread, before any other thread runs.
DllSearchRestriction g_restriction = DllSearchRestriction::None;

}  // namespace

void RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  using SetDefaultFn = BOOL(WINAPI*)(DWORD) noexcept;
  using SetDllDirFn = BOOL(WINAPI*)(LPCSTR) noexcept;
  auto setDefault = ProcAddress<SetDefaultFn>(kernel, "SetDefaultDllDirectories");
  auto setDllDir = ProcAddress<SetDllDirFn>(kernel, "SetDllDirectoryA");
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    g_restriction = DllSearchRestriction::DefaultDirs;
    LogLine("DLL search: the system folder only");
  } else if (setDllDir && setDllDir("")) {
    g_restriction = DllSearchRestriction::DllDirectory;
    LogLine("DLL search: the current folder left out (no SetDefaultDllDirectories)");
  } else {
    LogLine("DLL search: not restricted (neither call available)");
  }
}

Module LoadLibraryByPath(const std::string& fullPath) {
  Module m(LoadLibraryExA(fullPath.c_str(), nullptr, FullPathLoadFlags(g_restriction)));
  if (!m) {
    const DWORD error = GetLastError();
    LogF("library %s not loaded: error %s", fullPath.c_str(), LogError(error).c_str());
  }
  return m;
}

}  // namespace dariza
