// The registered-products rules.
#include "core/RegisteredProducts.h"

namespace dariza {

bool IsRegisteredProduct(const std::string& name, uint32_t type, const std::string& data) {
  return !name.empty() && type == kRegSz && data.find('\\') != std::string::npos;
}

std::string RegisteredProductEntry(const std::string& name, bool subkeyOpened, bool hasPuid, const std::string& puid) {
  if (!subkeyOpened) return name + "=";
  if (hasPuid) return name + "=" + puid;
  return name;
}

std::string FindNameByValue(const std::vector<std::string>& entries, const std::string& value) {
  const std::string needle = "=" + value;
  for (const std::string& e : entries) {
    if (e.find(needle) == std::string::npos) continue;
    return e.substr(0, e.find('='));
  }
  return std::string();
}

std::string DefaultOldVersionText(const std::string& productFound) {
  return "An earlier product is installed: " + productFound + ". Remove it before installing.";
}

}  // namespace dariza
