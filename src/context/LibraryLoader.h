// The one way the installer loads a library: by its full path, with the
// loader flags that suit what start-up did to the process's DLL search path,
// so neither the installer's folder nor the current folder is ever searched.
#pragma once
#include <windows.h>

#include <string>

#include "win/Handles.h"
#include "core/LoaderFlags.h"

namespace dariza {

// Restricts the DLL search path to the system folder, once, before any
// library is loaded: SetDefaultDllDirectories where it exists (Windows 8 and
// later, Vista and 7 with the loader update), else SetDllDirectoryA("").
// Both are looked up at run time, so Windows XP still starts.
void RestrictDllSearch();

// Loads the library at `fullPath`; its dependencies come from its own folder
// or the system folder. Empty when it does not load (the step log says why).
Module LoadLibraryByPath(const std::string& fullPath);

}  // namespace dariza
