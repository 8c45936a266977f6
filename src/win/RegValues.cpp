// Reading registry values; see RegValues.h.
#include "win/RegValues.h"

#include <vector>

namespace dariza {

bool RegValueExists(HKEY key, const std::string& name) {
  return RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool ReadRegText(HKEY key, const std::string& name, std::string& text) {
  text.clear();
  DWORD type = 0, size = 0;
  LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
  // A value that grows between the size and the read is asked for again.
  for (int attempt = 0; attempt < 4 && result == ERROR_SUCCESS; ++attempt) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // One byte more than stored, so the text ends even without a zero of its own.
    std::vector<char> buf(size + 1, '\0');
    DWORD got = size;
    result = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (result == ERROR_MORE_DATA) {
      size = got;
      result = ERROR_SUCCESS;
      continue;
    }
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    text.assign(buf.data());  // up to the first zero
    return true;
  }
  return false;
}

}  // namespace dariza
