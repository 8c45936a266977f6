// The resource library binding and the text lookups every Part uses.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "win/Gdi.h"
#include "core/ResRules.h"

namespace dariza {

// Binds folder + "OstraRes.dll" (a trailing backslash ensured) by full path,
// replacing an earlier binding; then reads the product identity.
void BindResLibrary(const std::string& folder);
void UnbindResLibrary();  // OstraResFree, FreeLibrary
bool ResLibraryBound();

std::string ResText(const std::string& key);
std::string ResMsg(const std::string& key);
std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args = {});
void ResMsgBox(HWND owner, const std::string& key, const std::string& caption);
std::vector<std::string> ResStrings();  // every line, in order (empty when unbound)
std::vector<std::string> ResSection(const std::string& name);
// The named bitmap, or none.
OwnedBitmap ResImage(const std::string& name);

}  // namespace dariza
