// The registered-products check that stops the wizard over an earlier
// product: which values count, how an entry is formed and found.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/CodePage.h"

namespace dariza {

// The only identifier for which registered products stop the wizard.
inline const char* kOldVersionGuid = "{544606EC-DB4B-42EA-0001-941A577267CC}";
inline bool ChecksOldVersions(const std::string& productGuid) { return productGuid == kOldVersionGuid; }

// A value under the registered-products key counts when its name is not
// empty, its type is REG_SZ (1) and its text holds a backslash character.
constexpr uint32_t kRegSz = 1;
bool IsRegisteredProduct(const std::string& name, uint32_t type, const std::string& data, const CodePage& cp);
// The entry for one registered product: "name=" when its subkey is missing,
// "name=<puid>" when the subkey holds "puid", the bare name otherwise.
std::string RegisteredProductEntry(const std::string& name, bool subkeyOpened, bool hasPuid, const std::string& puid);

// The part before the first "=" of the first entry that holds "=" + value
// anywhere (letter case significant); the empty text when none does.
std::string FindNameByValue(const std::vector<std::string>& entries, const std::string& value, const CodePage& cp);

#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline bool IsRegisteredProduct(const std::string& name, uint32_t type, const std::string& data) {
  return IsRegisteredProduct(name, type, data, CodePage());
}
inline std::string FindNameByValue(const std::vector<std::string>& entries, const std::string& value) {
  return FindNameByValue(entries, value, CodePage());
}
#endif

// The text shown when a registered product stops the wizard and the resource
// text has no "setup_OldVersionFound".
std::string DefaultOldVersionText(const std::string& productFound);

}  // namespace dariza
