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

// The texts as the package wrote them, in its code page (PackageAnsi):
// what the wizard shows, widened from that page.
std::string ResText(const std::string& key);
std::string ResMsg(const std::string& key);
std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args = {});
void ResMsgBox(HWND owner, const std::string& key, const std::string& caption);
std::vector<std::string> ResStrings();  // every line, in order (empty when unbound)
std::vector<std::string> ResSection(const std::string& name);
// A text or a section's lines that Windows stores (paths, registry values,
// link lines), in the system's page; an InstallError when a character is
// not there (see PackageNameForSystem).
std::string ResName(const std::string& key);
std::vector<std::string> ResNameSection(const std::string& name);
// The named bitmap, or none.
OwnedBitmap ResImage(const std::string& name);

}  // namespace dariza
