// The product's entry in the system's list of installed programs, written
// when "school" is "2": its values in the order they are written.
#pragma once
#include <string>
#include <vector>

namespace dariza {

struct RegText {
  std::string name;
  std::string data;
};

// DisplayName, Contact, Publisher, UninstallString, UrlInfoAbout, then
// DisplayVersion and InstallLocation. UninstallString is the quoted path of
// "uninst.exe" in `setupDir`, so a folder with blanks is never searched
// through its prefixes ("C:\Program.exe") when it is run.
std::vector<RegText> UninstallEntryValues(const std::string& productName, const std::string& publisher,
                                          const std::string& url, const std::string& setupDir,
                                          const std::string& version);

}  // namespace dariza
