// The payload archive's directory: slot decoding and encoding, entry bounds,
// placeholder resolution of target names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Archive.h"
#include "core/InstallError.h"

using namespace dariza;

namespace {

using Dir = std::vector<uint8_t>;

// Writes one raw slot: offset, size, name bytes (any length up to 64), flags byte 71.
void PutSlot(Dir& dir, int slot, int32_t offset, int32_t size, const std::string& name, uint8_t flags) {
  uint8_t* s = dir.data() + slot * kSlotSize;
  for (int i = 0; i < 4; ++i) {
    s[i] = static_cast<uint8_t>(static_cast<uint32_t>(offset) >> (8 * i));
    s[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i));
  }
  std::memcpy(s + 8, name.data(), name.size());
  s[71] = flags;
}

}  // namespace

TEST(DecodeDirectory, FieldsOfASlot) {
  Dir dir(kDirectorySize, 0);
  PutSlot(dir, 0, 0x04030201, -2, "$setupdir\\OstraSvr.exe", 3);
  const auto e = DecodeDirectory(dir.data());
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].offset, 0x04030201);
  EXPECT_EQ(e[0].size, -2);
  EXPECT_EQ(e[0].name, "$setupdir\\OstraSvr.exe");
  EXPECT_EQ(e[0].flags, 3);
}

TEST(DecodeDirectory, FirstEmptyNameEndsIt) {
  Dir dir(kDirectorySize, 0);
  for (int slot : {0, 1, 2, 3, 4, 6}) PutSlot(dir, slot, slot * 10, 10, "$setupdir\\f" + std::to_string(slot), 0);
  PutSlot(dir, 5, 50, 10, "", 4);  // data and flags but no name: still empty
  const auto e = DecodeDirectory(dir.data());
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[4].name, "$setupdir\\f4");
}

TEST(DecodeDirectory, SixtyFourUsedSlotsNeedNoEmptyOne) {
  Dir dir(kDirectorySize, 0);
  for (int slot = 0; slot < kArchiveSlots; ++slot) PutSlot(dir, slot, slot, 1, "n" + std::to_string(slot), 0);
  const auto e = DecodeDirectory(dir.data());
  ASSERT_EQ(e.size(), 64u);
  EXPECT_EQ(e[63].name, "n63");
}

TEST(DecodeDirectory, NameLengthLimits) {
  Dir dir(kDirectorySize, 0);
  PutSlot(dir, 0, 0, 0, std::string(62, 'a'), 4);  // longest name beside a flags byte
  PutSlot(dir, 1, 0, 0, std::string(63, 'b'), 0);  // flags 0 doubles as the terminator
  // A name with no zero byte runs through the flags byte: 64 bytes, the last
  // of them the flags value.
  PutSlot(dir, 2, 0, 0, std::string(63, 'c'), 'Z');
  const auto e = DecodeDirectory(dir.data());
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].name, std::string(62, 'a'));
  EXPECT_EQ(e[0].flags, kFlagSettings);
  EXPECT_EQ(e[1].name, std::string(63, 'b'));
  EXPECT_EQ(e[2].name, std::string(63, 'c') + "Z");
  EXPECT_EQ(e[2].flags, 'Z');
}

TEST(EncodeDirectory, RoundTripOfThePackagesShape) {
  std::vector<ArchiveEntry> in;
  int32_t offset = 0;
  for (int i = 0; i < 32; ++i) {
    ArchiveEntry e;
    e.offset = offset;
    e.size = i == 7 ? 0 : 1000 + i;
    e.name = i == 31 ? "$windows\\ZIZIV.exe" : "$setupdir\\file" + std::to_string(i) + ".dat";
    e.flags = i == 6 ? kFlagAutorun | kFlagCore : (i == 18 || i == 30) ? kFlagSettings : 0;
    offset += e.size;
    in.push_back(e);
  }
  Dir dir(kDirectorySize, 0xEE);
  EncodeDirectory(in, dir.data());
  for (size_t b = 32 * kSlotSize; b < kDirectorySize; ++b) ASSERT_EQ(dir[b], 0) << "unused slots are zero";
  const auto out = DecodeDirectory(dir.data());
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].offset, in[i].offset);
    EXPECT_EQ(out[i].size, in[i].size);
    EXPECT_EQ(out[i].name, in[i].name);
    EXPECT_EQ(out[i].flags, in[i].flags);
  }
}

TEST(EncodeDirectory, RejectsWhatDoesNotFit) {
  auto entry = [](std::string name, uint8_t flags) {
    ArchiveEntry e;
    e.name = std::move(name);
    e.flags = flags;
    return e;
  };
  Dir dir(kDirectorySize, 0);
  EXPECT_NO_THROW(EncodeDirectory({entry(std::string(62, 'a'), 4), entry(std::string(63, 'a'), 0)}, dir.data()));
  EXPECT_THROW(EncodeDirectory({entry(std::string(63, 'a'), 4)}, dir.data()), InvalidInput);
  EXPECT_THROW(EncodeDirectory({entry(std::string(64, 'a'), 0)}, dir.data()), InvalidInput);
  EXPECT_THROW(EncodeDirectory({entry("", 0)}, dir.data()), InvalidInput);
  EXPECT_THROW(EncodeDirectory({entry(std::string("a\0b", 3), 0)}, dir.data()), InvalidInput);
  EXPECT_THROW(EncodeDirectory(std::vector<ArchiveEntry>(65, entry("x", 0)), dir.data()), InvalidInput);
  EXPECT_NO_THROW(EncodeDirectory(std::vector<ArchiveEntry>(64, entry("x", 0)), dir.data()));
}

TEST(CheckEntryBounds, Cases) {
  struct Case {
    int32_t offset, size;
    bool sound;
  } cases[] = {
      {0, 0, true},       {0, 100, true},  {99, 1, true},   {100, 0, true},
      {100, 1, false},    {-1, 1, false},  {0, -1, false},  {0x7FFFFFFF, 0x7FFFFFFF, false},
  };
  for (const Case& c : cases) {
    ArchiveEntry e;
    e.offset = c.offset;
    e.size = c.size;
    e.name = "$setupdir\\a";
    const std::string msg = CheckEntryBounds(e, 100);
    EXPECT_EQ(msg.empty(), c.sound) << c.offset << "+" << c.size << ": " << msg;
    if (!c.sound) {
      EXPECT_NE(msg.find("$setupdir\\a"), std::string::npos) << "the message names the entry";
    }
  }
}

TEST(ResolveTargetName, PlaceholdersInAnyCase) {
  struct Case {
    std::string name, path;
  } cases[] = {
      {"$WINDOWS\\x.exe", "C:\\windows\\x.exe"},
      {"$SetupDir\\a.ini", "C:\\Program Files\\Filter\\a.ini"},
      {"$windows\\ZIZIV.exe", "C:\\windows\\ZIZIV.exe"},
      {"bare.exe", "bare.exe"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResolveTargetName(c.name, "C:\\windows", "C:\\Program Files\\Filter"), c.path) << c.name;
  // "$windows" is replaced first, so a folder that spells it survives.
  EXPECT_EQ(ResolveTargetName("$setupdir\\a", "C:\\windows", "D:\\$windows"), "D:\\$windows\\a");
}

TEST(RenameSlot, KeepsTheSlotAndRefusesWhatDoesNotFit) {
  Dir dir(kDirectorySize, 0);
  PutSlot(dir, 0, 100, 7, "$setupdir\\long old name.txt", kFlagSettings);
  PutSlot(dir, 1, 107, 3, "$setupdir\\b", 0);
  ASSERT_TRUE(RenameSlot(dir.data(), 0, "$setupdir\\a"));
  auto e = DecodeDirectory(dir.data());
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name, "$setupdir\\a");  // nothing of the longer old name is left
  EXPECT_EQ(e[0].offset, 100);
  EXPECT_EQ(e[0].size, 7);
  EXPECT_EQ(e[0].flags, kFlagSettings);
  EXPECT_EQ(e[1].name, "$setupdir\\b");
  // The limits: 62 bytes beside a flags byte, 63 without.
  EXPECT_TRUE(RenameSlot(dir.data(), 0, std::string(62, 'a')));
  EXPECT_FALSE(RenameSlot(dir.data(), 0, std::string(63, 'a')));
  EXPECT_TRUE(RenameSlot(dir.data(), 1, std::string(63, 'b')));
  EXPECT_FALSE(RenameSlot(dir.data(), 1, std::string(64, 'b')));
  EXPECT_FALSE(RenameSlot(dir.data(), 1, ""));
  EXPECT_FALSE(RenameSlot(dir.data(), 1, std::string("a\0b", 3)));
  EXPECT_FALSE(RenameSlot(dir.data(), kArchiveSlots, "x"));
  e = DecodeDirectory(dir.data());
  EXPECT_EQ(e[0].name, std::string(62, 'a'));
  EXPECT_EQ(e[0].flags, kFlagSettings);
  EXPECT_EQ(e[1].name, std::string(63, 'b'));
  EXPECT_EQ(e[1].flags, 0);
}
