// The system's dialogs the installer shows: a message box and the folder
// browser.
#pragma once
#include <windows.h>

#include <string>

namespace dariza {

// The caption and the text are the package's (widened from its page).
int MsgBox(HWND owner, const std::string& caption, const std::string& text, UINT style);
// The title is the package's; the folder comes back in the system's page.
std::string BrowseForFolder(HWND owner, const std::string& title);

}  // namespace dariza
