// The system's dialogs the installer shows: a message box and the folder
// browser.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

int MsgBox(HWND owner, const std::string& caption, const std::string& text, UINT style);
std::string BrowseForFolder(HWND owner, const std::string& title);

}  // namespace dariza
