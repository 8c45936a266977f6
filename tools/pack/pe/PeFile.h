// The few facts about a PE file the builder and verifier need: that it is
// one, whether it is a DLL, where its sections end and where the security
// directory (the Authenticode certificate table) points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

struct PeInfo {
  bool isDll = false;
  uint16_t machine = 0;         // 0x14C for i386
  size_t securityEntryPos = 0;  // file offset of the security directory entry
  uint32_t securityOffset = 0;  // file offset of the certificate table (0: unsigned)
  uint32_t securitySize = 0;
  uint64_t imageEnd = 0;  // end of the headers and of the last section's raw data
  bool pe32 = false;      // optional header magic 0x10B
  uint32_t exportRva = 0;
  uint32_t exportSize = 0;
  struct Section {
    uint32_t rva, virtualSize, rawPtr, rawSize;
  };
  std::vector<Section> sections;
};

// Empty when the bytes hold a well-formed PE header; else the fault.
std::string ParsePe(const uint8_t* data, size_t size, PeInfo& out);

// The names the export directory exports (after ParsePe); each name must map
// to a function the directory holds. Empty when sound, else the fault.
std::string ReadExportNames(const uint8_t* data, size_t size, const PeInfo& pe, std::vector<std::string>& names);

}  // namespace dariza::pack
