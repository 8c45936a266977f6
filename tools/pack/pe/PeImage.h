// The builder's one model of a PE image: the headers read once (the COFF
// file header, the optional header, the data directories and the section
// table), with every field checked against the file's size, and the one
// translation of an RVA into a file offset that every reader and writer of
// images in the builder uses. Also the image checksum of the optional
// header, and the format's constants by name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dariza::pack {

// The DOS header, and its field that holds the file offset of the "PE\0\0"
// signature.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosPeOffsetField = 0x3C;
constexpr size_t kPeSignatureSize = 4;

// The COFF file header and the offsets inside it.
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kCoffMachine = 0;
constexpr size_t kCoffNumberOfSections = 2;
constexpr size_t kCoffPointerToSymbolTable = 8;
constexpr size_t kCoffSizeOfOptionalHeader = 16;
constexpr size_t kCoffCharacteristics = 18;

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kFileIsDll = 0x2000;  // a Characteristics flag

// The optional header: its magic, and offsets the same for PE32 and PE32+.
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr size_t kOptSizeOfInitializedData = 8;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptFileAlignment = 36;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptCheckSum = 64;
// Where the data directories start; NumberOfRvaAndSizes is the field before.
constexpr size_t kOptDirectoriesPe32 = 96;
constexpr size_t kOptDirectoriesPe32Plus = 112;

// The data directories: at most 16, eight bytes each (RVA, size).
constexpr unsigned kMaxDirectories = 16;
constexpr size_t kDirectoryEntrySize = 8;
constexpr unsigned kDirExport = 0;
constexpr unsigned kDirResource = 2;
constexpr unsigned kDirSecurity = 4;  // a file offset, not an RVA: the certificate table
constexpr unsigned kDirBaseReloc = 5;
constexpr unsigned kDirDebug = 6;

// A section header and the offsets inside it.
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSectionNameSize = 8;
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionSizeOfRawData = 16;
constexpr size_t kSectionPointerToRawData = 20;
constexpr size_t kSectionCharacteristics = 36;

// The export directory and the offsets inside it.
constexpr size_t kExportDirectorySize = 40;
constexpr size_t kExportNumberOfFunctions = 20;
constexpr size_t kExportNumberOfNames = 24;
constexpr size_t kExportAddressOfFunctions = 28;
constexpr size_t kExportAddressOfNames = 32;
constexpr size_t kExportAddressOfNameOrdinals = 36;

// A debug directory entry and the offsets inside it.
constexpr size_t kDebugEntrySize = 28;
constexpr size_t kDebugSizeOfData = 16;
constexpr size_t kDebugAddressOfRawData = 20;
constexpr size_t kDebugPointerToRawData = 24;

struct PeSection {
  std::string name;  // up to eight bytes, no terminating zero
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawPointer = 0;
  uint32_t characteristics = 0;

  // The bytes the section takes in memory before alignment.
  uint32_t Span() const { return virtualSize ? virtualSize : rawSize; }
  // The bytes of the section that the file holds: its raw data, but not
  // what lies past its virtual size (the loader does not map that).
  uint32_t Readable() const { return virtualSize && virtualSize < rawSize ? virtualSize : rawSize; }
};

struct DataDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeLayout {
  size_t fileSize = 0;  // the size of the bytes the layout was read from
  size_t coff = 0;      // file offset of the COFF file header
  uint16_t machine = 0;
  uint16_t characteristics = 0;  // the COFF header's flags
  size_t optional = 0;           // file offset of the optional header
  size_t optionalSize = 0;
  uint16_t magic = 0;      // kMagicPe32 or kMagicPe32Plus
  size_t directories = 0;  // file offset of the first data directory
  // The directories the loader reads: NumberOfRvaAndSizes, bounded by the 16
  // defined and by the optional header's size.
  std::vector<DataDirectory> directory;
  size_t sectionTable = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t sizeOfImage = 0;
  uint64_t rawEnd = 0;  // end of the headers and of the last section's raw data
  std::vector<PeSection> sections;

  bool IsDll() const { return (characteristics & kFileIsDll) != 0; }
  bool IsPe32() const { return magic == kMagicPe32; }
  uint32_t DirectoryCount() const { return uint32_t(directory.size()); }
  // The directory `index`; zeros when the image has none there.
  DataDirectory Directory(unsigned index) const { return index < directory.size() ? directory[index] : DataDirectory{}; }
  size_t DirectoryPos(unsigned index) const { return directories + kDirectoryEntrySize * size_t(index); }

  // The file offset of the `size` bytes at `rva`, when they lie in the file
  // bytes of one section: the section whose readable bytes (`Readable`)
  // hold the first byte must hold all of them, so a range never runs into
  // the zero-filled rest, into the next section's data or past the end of
  // the file. An empty range must start inside a section's readable bytes
  // as well (not at their end). The first section in the table that holds
  // `rva` decides.
  bool RvaToOffset(uint64_t rva, uint64_t size, size_t& offset) const;
};

// "" when the headers and the section table lie inside the file and every
// section's raw data ends inside it; else the fault.
std::string ReadPeLayout(const uint8_t* data, size_t size, PeLayout& out);

// The optional header's CheckSum over `size` bytes: 16-bit one's-complement
// sum with the checksum field itself taken as zero, plus the file's length.
uint32_t PeChecksum(const uint8_t* data, size_t size, size_t checksumPos);

}  // namespace dariza::pack
