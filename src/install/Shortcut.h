// The product's shortcuts from the "[shortcut]" section.
#pragma once
#include <string>

namespace dariza {

void CreateShortcuts(const std::string& setupDir);
void CreateLink(const std::string& path, const std::string& linkFile, int iconIndex, const std::string& arguments);

}  // namespace dariza
