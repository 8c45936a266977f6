// The loader flags for a library the installer names by its full path,
// chosen from what start-up managed to do to the process's DLL search path.
#pragma once
#include <cstdint>

namespace dariza {

// How far start-up got in restricting the DLL search path.
enum class DllSearchRestriction {
  None,          // neither call is there (or both failed)
  DllDirectory,  // only SetDllDirectoryA(""): XP SP1, Vista and 7 without the loader update
  DefaultDirs,   // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) took effect
};

// The values of the Windows SDK's flags, so the rule stays portable.
constexpr uint32_t kLoadWithAlteredSearchPath = 0x00000008;
constexpr uint32_t kLoadLibrarySearchDllLoadDir = 0x00000100;
constexpr uint32_t kLoadLibrarySearchSystem32 = 0x00000800;

// Flags for LoadLibraryExA on a full path. Where the process search path was
// set, the library's own folder and then the system folder are searched for
// its dependencies, nothing else; the LOAD_LIBRARY_SEARCH flags must not be
// mixed with LOAD_WITH_ALTERED_SEARCH_PATH, which Windows then refuses.
// Where the call is missing, those flags are missing too, and the altered
// search order (the library's folder first) is the one that exists.
uint32_t FullPathLoadFlags(DllSearchRestriction restriction);

}  // namespace dariza
