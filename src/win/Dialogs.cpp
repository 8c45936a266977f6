// The message box and the folder browser; see Dialogs.h.
#include "win/Dialogs.h"

#include <shlobj.h>

#include "win/Handles.h"
#include "win/SystemCodePage.h"
#include "core/WinPath.h"

namespace dariza {

int MsgBox(HWND owner, const std::string& caption, const std::string& text, UINT style) {
  return MessageBoxW(owner, PackageToWide(text).c_str(), PackageToWide(caption).c_str(), style);
}

std::string BrowseForFolder(HWND owner, const std::string& title) {
  // The shell dialog needs COM on this thread.
  ComScope com;
  CoTaskMemory root;
  LPITEMIDLIST rootList = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(owner, CSIDL_DRIVES, &rootList))) root.reset(rootList);

  // The title is the package's text; the folder chosen comes back in the
  // system's page, as every path.
  const std::wstring wideTitle = PackageToWide(title);
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  bi.pidlRoot = static_cast<LPCITEMIDLIST>(root.get());
  bi.pszDisplayName = nullptr;
  bi.lpszTitle = wideTitle.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS;
  CoTaskMemory chosen(SHBrowseForFolderW(&bi));
  if (!chosen) return {};

  char path[MAX_PATH + 1] = {};
  if (!SHGetPathFromIDListA(static_cast<LPCITEMIDLIST>(chosen.get()), path)) return {};
  return IncludeTrailingBackslash(path, SystemAnsi());
}

}  // namespace dariza
