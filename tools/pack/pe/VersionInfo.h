// The version resource (VS_VERSIONINFO) that Windows, inventory tools and
// virus scanners read: the fixed numbers (VS_FIXEDFILEINFO), one table of
// strings (StringFileInfo) and the translations (VarFileInfo), encoded and
// decoded as Windows lays them out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dariza::pack {

struct VersionInfo {
  uint32_t structVersion = 0x00010000;
  uint32_t fileVersionMs = 0;
  uint32_t fileVersionLs = 0;
  uint32_t productVersionMs = 0;
  uint32_t productVersionLs = 0;
  uint32_t flagsMask = 0x3F;
  uint32_t flags = 0;
  uint32_t os = 0x40004;  // VOS_NT_WINDOWS32
  uint32_t fileType = 1;  // VFT_APP
  uint32_t fileSubtype = 0;
  uint32_t dateMs = 0;
  uint32_t dateLs = 0;
  std::u16string table = u"040904B0";  // language and code page of the strings, in hex
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  std::vector<uint32_t> translations = {0x04B00409};  // language in the low word, code page in the high
};

// The version resource's bytes. Throws PackError past the 65,535 bytes its
// 16-bit lengths can hold.
std::vector<uint8_t> EncodeVersionInfo(const VersionInfo& v);
// "" when `data` holds a well-formed version resource; its first string table is read.
std::string DecodeVersionInfo(const uint8_t* data, size_t size, VersionInfo& out);

// "1.2.3.4": four decimal numbers of 0..65535 separated by dots.
bool ParseFourNumbers(const std::string& text, uint32_t& ms, uint32_t& ls);
std::string FormatVersion(uint32_t ms, uint32_t ls);

}  // namespace dariza::pack
