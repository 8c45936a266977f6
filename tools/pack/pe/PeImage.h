// Where the fields of a PE image lie: the optional header, the data
// directories and the section table, as the resource rebuild reads and
// rewrites them. Also the image checksum of the optional header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

// Offsets inside the optional header; the same for PE32 and PE32+.
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;

constexpr unsigned kDirResource = 2;
constexpr unsigned kDirSecurity = 4;
constexpr unsigned kDirBaseReloc = 5;
constexpr unsigned kDirDebug = 6;

constexpr size_t kSectionHeaderSize = 40;

struct PeSection {
  std::string name;  // up to eight bytes, no terminating zero
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;

  // The bytes the section takes in memory before alignment.
  uint32_t Span() const { return virtualSize ? virtualSize : rawSize; }
};

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeLayout {
  size_t coff = 0;      // file offset of the COFF file header
  size_t optional = 0;  // file offset of the optional header
  size_t optionalSize = 0;
  size_t directories = 0;  // file offset of the first data directory
  uint32_t directoryCount = 0;
  size_t sectionTable = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t sizeOfImage = 0;
  uint64_t rawEnd = 0;  // end of the headers and of the last section's raw data
  std::vector<PeSection> sections;

  DataDirectory Directory(const uint8_t* file, unsigned index) const;
  size_t DirectoryPos(unsigned index) const { return directories + 8 * size_t(index); }
  // The file offset of `size` bytes at `rva` when they lie in one section's
  // raw data (not in its zero-filled rest).
  bool RvaToOffset(uint32_t rva, uint32_t size, size_t& offset) const;
};

// "" when the headers and the section table lie inside the file; else the fault.
std::string ReadPeLayout(const uint8_t* data, size_t size, PeLayout& out);

// The optional header's CheckSum over `size` bytes: 16-bit one's-complement
// sum with the checksum field itself taken as zero, plus the file's length.
uint32_t PeChecksum(const uint8_t* data, size_t size, size_t checksumPos);

}  // namespace dariza::pack
