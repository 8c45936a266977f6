// The uninstall entry's values.
#include "core/UninstallEntry.h"

#include "core/Quoted.h"

namespace dariza {

std::vector<RegText> UninstallEntryValues(const std::string& productName, const std::string& publisher,
                                          const std::string& url, const std::string& setupDir,
                                          const std::string& version) {
  return {
      {"DisplayName", productName},
      {"Contact", publisher},
      {"Publisher", publisher},
      {"UninstallString", Quoted(setupDir + "\\uninst.exe")},
      {"UrlInfoAbout", url},
      // What agents read to detect the installed version, and where.
      {"DisplayVersion", version},
      {"InstallLocation", setupDir},
  };
}

}  // namespace dariza
