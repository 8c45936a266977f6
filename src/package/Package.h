// Reading the appended package, decompressing the payload and extracting the
// payload archive.
#pragma once
#include <windows.h>

#include "context/InstallContext.h"

namespace dariza {

void ReadPackage();           // fills Ctx.Trailer, Ctx.LicenseText, writes TempDir\Ostrares.dll
bool DecompressPayload();     // writes TempDir\dariza.tmp
void ReadArchiveDirectory();  // fills Ctx.Directory and Ctx.EntryCount
void ExtractFiles(InstallUi* ui);
HWND FindProductWindow();     // class "TOstraWatchSvr"

}  // namespace dariza
