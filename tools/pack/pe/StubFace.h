// The installer's face: the icon and the version information the builder
// writes into the stub's resources before the package is appended, and what
// list and verify read back from a finished installer.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace dariza::pack {

// The keys --version-info takes, in the order they are added to the table.
extern const char* const kVersionKeys[7];

struct VersionField {
  std::string key;
  std::string value;  // UTF-8
};

struct FaceOptions {
  std::string icon;                       // a .ico file; empty: the stub's icon stays
  std::vector<VersionField> versionInfo;  // empty: the stub's version information stays
  // The package's code page. Any but 1252 is recorded in the version
  // resource: its string table and its one translation name that page
  // (with the table's language); 1252 leaves the stub's neutral 0x0409/1200.
  unsigned codePage = 1252;

  bool Empty() const { return icon.empty() && versionInfo.empty() && codePage == 1252; }
};

// "KEY=VALUE", split at the first '='. Throws PackError when the '=' is
// missing or the key is not one of kVersionKeys.
VersionField ParseVersionOption(const std::string& arg);

// Each key known and given once, each value non-empty UTF-8 without control
// characters, ProductVersion four numbers. Throws PackError naming the fault.
void CheckVersionFields(const std::vector<VersionField>& fields);

// The stub with the icon replacing its first icon group and the fields
// written over its version information (ProductVersion also gives the
// fixed file and product version, and FileVersion when that is not given).
// Every other resource is kept byte for byte. With empty options the stub's
// bytes are returned as they are. Throws PackError; `stubPath` names the
// stub in its messages.
std::vector<uint8_t> ApplyFace(const std::vector<uint8_t>& stub, const FaceOptions& o, const std::string& stubPath);

// "" when the program image's resources are well-formed: the tree, every
// icon group's images, the version resource. Else the fault.
std::string CheckFace(const std::vector<uint8_t>& file);

// The icon's sizes and the version fields, for `list`.
void PrintFace(const std::vector<uint8_t>& file, std::ostream& out);

// The fields the UAC prompt and the file's properties name the program by
// (FileDescription, ProductName, CompanyName) that the installer's version
// resource still leaves as the stub has them: "Setup", or not set. One
// "Field \"value\"" or "no Field" each, in that order; none when all three
// are the product's own.
std::vector<std::string> NeutralFaceFields(const std::vector<uint8_t>& file);

// The code page a finished installer's names and texts are in, as its
// version resource records it (PackageCodePage); 1252 when the image's
// resources cannot be read or record none.
unsigned RecordedCodePage(const std::vector<uint8_t>& file);

}  // namespace dariza::pack
