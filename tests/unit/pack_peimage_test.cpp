// The builder's model of a PE image: which RVA ranges it maps to file bytes
// (the one bound every reader of images uses) and which data directories it
// reads.
#include <gtest/gtest.h>

#include "pack_image_fixture.h"
#include "pe/PeImage.h"

using namespace dariza::pack;

namespace {

PeSection Section(uint32_t va, uint32_t virtualSize, uint32_t rawPointer, uint32_t rawSize) {
  PeSection s;
  s.virtualAddress = va;
  s.virtualSize = virtualSize;
  s.rawPointer = rawPointer;
  s.rawSize = rawSize;
  return s;
}

}  // namespace

TEST(PeLayout, RvaToOffsetTakesOnlyOneSectionsFileBytes) {
  PeLayout pe;
  pe.fileSize = 0x1200;
  pe.sections = {
      Section(0x1000, 0x200, 0x400, 0x400),  // raw data longer than the section: 0x200 readable
      Section(0x2000, 0x800, 0x800, 0x200),  // zero-filled past 0x200
      Section(0x3000, 0, 0xA00, 0x100),      // no virtual size: the raw size counts
      Section(0x4000, 0x100, 0xC00, 0x100),  // overlapped by the next one
      Section(0x4000, 0x400, 0xD00, 0x400),
      Section(0x5000, 0x200, 0x1100, 0x200),  // raw data past the end of the file
  };
  struct Case {
    uint64_t rva, size;
    bool maps;
    size_t offset;
  } cases[] = {
      {0x1000, 0x200, true, 0x400},
      {0x11FF, 1, true, 0x5FF},
      {0x1000, 0x201, false, 0},  // into the raw bytes past the virtual size
      {0x1100, 0, true, 0x500},   // an empty range inside the section
      {0x1200, 0, false, 0},      // an empty range at its end: no byte of it is in the file
      {0x2000, 0x200, true, 0x800},
      {0x2100, 0x101, false, 0},  // runs into the zero-filled rest
      {0x2200, 1, false, 0},      // lies in it
      {0x3000, 0x100, true, 0xA00},
      {0x30FF, 2, false, 0},
      {0x0FFF, 1, false, 0},  // the headers, before every section
      {0x4080, 0x80, true, 0xC80},
      // Starts in the first of the overlapping sections and runs past it:
      // the section that holds the start decides, the later one that would
      // hold the whole range is not taken.
      {0x4080, 0x100, false, 0},
      {0x4200, 0x100, true, 0xF00},  // only the later section holds this
      {0x5000, 0x100, true, 0x1100},
      {0x5080, 0x100, false, 0},  // inside the section but past the end of the file
      {0x1000, uint64_t(1) << 32, false, 0},
      {0xFFFFFFFFu, 2, false, 0},
  };
  for (const Case& c : cases) {
    size_t offset = 0;
    EXPECT_EQ(pe.RvaToOffset(c.rva, c.size, offset), c.maps) << std::hex << c.rva << " + " << c.size;
    if (c.maps) {
      EXPECT_EQ(offset, c.offset) << std::hex << c.rva << " + " << c.size;
    }
  }
}

// The directories are the ones the loader reads: NumberOfRvaAndSizes of
// them, at most 16; the bytes of the others are not taken as directories.
TEST(PeLayout, ReadsTheDirectoriesTheHeaderCounts) {
  std::vector<uint8_t> image = packtest::MakeImage({{".text", std::vector<uint8_t>(0x200, 0xC3)}});
  const size_t opt = 0x44 + 20;
  packtest::Put32(image, opt + 96 + 8 * kDirSecurity, 0x1234);
  packtest::Put32(image, opt + 96 + 8 * kDirSecurity + 4, 0x10);
  struct Case {
    uint32_t count;
    uint32_t expected;
  } cases[] = {{16, 16}, {kDirSecurity + 1, kDirSecurity + 1}, {kDirSecurity, kDirSecurity}, {0, 0}, {100, 16}};
  for (const Case& c : cases) {
    packtest::Put32(image, opt + 92, c.count);
    PeLayout pe;
    ASSERT_EQ(ReadPeLayout(image.data(), image.size(), pe), "");
    EXPECT_EQ(pe.DirectoryCount(), c.expected) << c.count;
    const DataDirectory security = pe.Directory(kDirSecurity);
    EXPECT_EQ(security.rva, c.expected > kDirSecurity ? 0x1234u : 0u) << c.count;
    EXPECT_EQ(security.size, c.expected > kDirSecurity ? 0x10u : 0u) << c.count;
    EXPECT_EQ(pe.fileSize, image.size());
  }
}
