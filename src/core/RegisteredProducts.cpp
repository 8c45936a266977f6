// The registered-products rules.
#include "core/RegisteredProducts.h"

#include "core/Text.h"

namespace dariza {

bool IsRegisteredProduct(const std::string& name, uint32_t type, const std::string& data, const CodePage& cp) {
  return !name.empty() && type == kRegSz && FindChar(data, '\\', cp) != std::string::npos;
}

std::string RegisteredProductEntry(const std::string& name, bool subkeyOpened, bool hasPuid, const std::string& puid) {
  if (!subkeyOpened) return name + "=";
  if (hasPuid) return name + "=" + puid;
  return name;
}

std::string FindNameByValue(const std::vector<std::string>& entries, const std::string& value, const CodePage& cp) {
  const std::string needle = "=" + value;
  for (const std::string& e : entries) {
    if (FindText(e, needle, cp, false) == std::string::npos) continue;
    return e.substr(0, FindChar(e, '=', cp));
  }
  return std::string();
}

std::string DefaultOldVersionText(const std::string& productFound) {
  return "An earlier product is installed: " + productFound + ". Remove it before installing.";
}

}  // namespace dariza
