// The settings of the resource text that the installer reads ("key=value"
// lines, no leading blank): each key named once, with the section a
// product's text keeps it in. The installer reads them by these names; the
// builder's table of keys (tools/pack/package/ResourceKeys.cpp) and the
// tests' model of a resource text (tests/e2e/package.py) are held to this
// list by a unit test (pack_resourcekeys_test), so a new setting is one row
// here, its row in the builder's table and its keyword in the tests' model.
#pragma once

namespace dariza::settings {

inline constexpr char kSetupDir[] = "setupdir";        // the default installation folder
inline constexpr char kConfig[] = "config";            // the configuration command
inline constexpr char kInitPwd[] = "initpwd";          // "1": the password page is offered
inline constexpr char kUnsafeGrants[] = "unsafegrants";  // "1": the described grants for everything
inline constexpr char kName[] = "name";                // the product's name
inline constexpr char kVer[] = "ver";                  // the product's version
inline constexpr char kGuid[] = "guid";                // the product's identifier
inline constexpr char kSchool[] = "school";            // "2": the uninstall entry is written
inline constexpr char kPublish[] = "publish";          // the maker's name
inline constexpr char kUrl[] = "url";                  // the product's web address

struct Setting {
  const char* key;
  const char* section;  // "setup" or "product"
};

// Every setting above, in the order a product's text lists them.
inline constexpr Setting kAll[] = {
    {kSetupDir, "setup"}, {kConfig, "setup"}, {kInitPwd, "setup"}, {kUnsafeGrants, "setup"},
    {kName, "product"},   {kVer, "product"},  {kGuid, "product"},  {kSchool, "product"},
    {kPublish, "product"}, {kUrl, "product"},
};

}  // namespace dariza::settings
