// verify's verdicts on damaged packages: each fault gives FAILED with a
// reason that names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "core/Archive.h"
#include "core/Trailer.h"
#include "host/FileIo.h"
#include "pack_fixture.h"

using dariza::pack::ReadFileBytes;
using packtest::BuildFixture;
using packtest::Built;
using packtest::Fixture;
using packtest::Pack;
using packtest::WithArchive;
using packtest::WithTrailer;

namespace {

std::string Verdict(Fixture& fx, const std::vector<uint8_t>& file) {
  const std::string path = fx.dir.File("damaged.exe");
  packtest::WriteBytes(path, file);
  auto r = Pack({"verify", path});
  std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  if (r.code != (last.rfind("OK", 0) == 0 ? 0 : 1)) ADD_FAILURE() << "exit code " << r.code << " for " << last;
  return last;
}

void ExpectFailed(const std::string& verdict, const std::string& reason, const char* what) {
  EXPECT_EQ(verdict.rfind("FAILED: ", 0), 0u) << what << ": " << verdict;
  EXPECT_NE(verdict.find(reason), std::string::npos) << what << ": " << verdict;
}

}  // namespace

TEST(PackVerify, NamesTheFaultOfEachDamagedPackage) {
  Fixture fx;
  Built b = BuildFixture(fx);
  ASSERT_EQ(Verdict(fx, b.file), "OK\n");
  const int64_t end = int64_t(b.file.size()) - 6556;  // the trailer's offset

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string reason;
  };
  std::vector<Case> cases;
  auto cut = [&](size_t n) { return std::vector<uint8_t>(b.file.begin(), b.file.end() - long(n)); };
  cases.push_back({"truncated by one byte", cut(1),
                   "followed by 6519 bytes, the installer needs 6,520..6,540 (the file is truncated)"});
  cases.push_back({"truncated into the library",
                   std::vector<uint8_t>(b.file.begin(), b.file.begin() + b.t.LibraryOffset + 10),
                   "no package trailer"});
  auto longer = b.file;
  longer.resize(longer.size() + 21, 0);
  cases.push_back({"21 bytes appended", longer, "followed by 6541 bytes"});
  cases.push_back({"library past the end", WithTrailer(b, [](dariza::PackageTrailer& t) { t.LibrarySize += 7000; }),
                   "trailer at offset " + std::to_string(end) + ": LibraryOffset"});
  cases.push_back({"payload offset past the end",
                   WithTrailer(b, [](dariza::PackageTrailer& t) { t.PayloadOffset = 0x7FFFFF00; }), "PayloadOffset"});
  cases.push_back({"licence past the end", WithTrailer(b, [](dariza::PackageTrailer& t) { t.TextLength = 0x10000000; }),
                   "TextOffset"});
  cases.push_back({"unpacked size too small", WithTrailer(b, [](dariza::PackageTrailer& t) { t.UnpackedSize = 100; }),
                   "UnpackedSize 100 is below 4608"});
  cases.push_back({"payload overlapping the library",
                   WithTrailer(b, [](dariza::PackageTrailer& t) { t.LibraryOffset -= 20; }),
                   "payload block and resource library overlap"});
  auto props = b.file;
  props[size_t(b.t.PayloadOffset)] = 0x5D;
  cases.push_back({"other LZMA properties", packtest::Redigested(props), "properties byte 0x5D"});
  auto headerSize = b.file;
  headerSize[size_t(b.t.PayloadOffset) + 5] ^= 1;
  cases.push_back({"header size differs", packtest::Redigested(headerSize), "payload header records"});
  auto tail = b.file;
  tail[tail.size() - 100] = 1;
  cases.push_back({"tail neither table nor reserved", tail, "not the reserved zero tail"});

  for (const Case& c : cases) ExpectFailed(Verdict(fx, c.file), c.reason, c.what);
}

TEST(PackVerify, EveryCorruptedPayloadByteInTheBodyFails) {
  Fixture fx;
  Built b = BuildFixture(fx);
  // LZMA carries no checksum: a damaged byte shows as a decoding error or as
  // a garbled directory at the archive's end. The last few bytes of the range
  // coder's flush may carry no information, so the body is what is covered.
  const size_t first = size_t(b.t.PayloadOffset) + 13;
  const size_t last = size_t(b.t.PayloadOffset + b.t.PayloadSize) - 8;
  for (size_t pos = first; pos < last; pos += (last - first) / 97 + 1) {
    auto f = b.file;
    f[pos] ^= 0x10;
    std::string v = Verdict(fx, f);
    EXPECT_EQ(v.rfind("FAILED: ", 0), 0u) << "byte " << pos - first << " of the payload data: " << v;
  }
}

TEST(PackVerify, RejectsDirectoryEntriesOutsideTheDataOrOutOfOrder) {
  Fixture fx;
  Built b = BuildFixture(fx);
  const size_t dir = b.archive.size() - dariza::kDirectorySize;
  auto entries = dariza::DecodeDirectory(b.archive.data() + dir);
  ASSERT_EQ(entries.size(), 4u);

  struct Case {
    const char* what;
    void (*edit)(std::vector<dariza::ArchiveEntry>&);
    std::string reason;
  };
  const Case cases[] = {
      {"entry past the end of the archive", [](auto& e) { e[2].size += 10; },
       "directory slot 2 ('$windows\\big.bin'): entry $windows\\big.bin: offset 5 + size 300010 reaches past 300008"},
      {"negative offset", [](auto& e) { e[0].offset = -1; }, "offset -1 is negative"},
      {"overlap", [](auto& e) { e[3].offset -= 1; }, "directory slot 3 ('$SetupDir\\c.ini'): data at 300004 overlaps"},
      {"unknown flag", [](auto& e) { e[1].flags = 0x40; }, "unknown flag bits 0x40"},
      {"control byte in a name", [](auto& e) { e[1].name[3] = '\t'; }, "byte 0x09"},
  };
  for (const Case& c : cases) {
    auto edited = entries;
    c.edit(edited);
    auto archive = b.archive;
    dariza::EncodeDirectory(edited, archive.data() + dir);
    ExpectFailed(Verdict(fx, WithArchive(b, archive)), c.reason, c.what);
  }

  // A slot after the first empty one, which the installer never reads.
  auto archive = b.archive;
  archive[dir + 6 * dariza::kSlotSize + 8] = 'z';
  ExpectFailed(Verdict(fx, WithArchive(b, archive)), "slot 6 after the directory's end is not empty", "stray slot");
  // The re-assembly itself is sound.
  EXPECT_EQ(Verdict(fx, WithArchive(b, b.archive)), "OK\n");
}

// One changed byte in any block after the program image fails verify with
// the block's name, before any other check could take it for a package that
// was built that way.
TEST(PackVerify, AChangedByteInAnyBlockNamesTheBlock) {
  Fixture fx;
  Built b = BuildFixture(fx);
  ASSERT_GT(b.t.TextLength, 0);
  const size_t trailer = b.file.size() - 6556;
  struct Case {
    const char* block;
    size_t at;
  } cases[] = {
      {"payload block", size_t(b.t.PayloadOffset) + 13 + size_t(b.t.PayloadSize - 13) / 2},
      {"payload block", size_t(b.t.PayloadOffset) + 1},  // the header's dictionary size, never decoded
      {"resource library block", size_t(b.t.LibraryOffset) + size_t(b.t.LibrarySize) / 2},
      {"resource library block", size_t(b.t.LibraryOffset) + 0x200},  // the code section
      {"licence text block", size_t(b.t.TextOffset) + 3},
      {"trailer", trailer + 8},                                       // UnpackedSize
      {"trailer", trailer + 16},                                      // TextLength, still inside the file
  };
  for (const Case& c : cases) {
    auto damaged = b.file;
    damaged[c.at] ^= 0x01;
    const std::string verdict = Verdict(fx, damaged);
    ExpectFailed(verdict, std::string("the ") + c.block + " (", c.block);
    EXPECT_NE(verdict.find(") is damaged: its CRC-32 is 0x"), std::string::npos) << verdict;
  }

  // The record itself changed: named as such.
  const uint8_t magic[] = {'D', 'Z', 'D', 'G'};
  auto record = std::search(b.file.begin(), b.file.begin() + b.t.PayloadOffset, std::begin(magic), std::end(magic));
  ASSERT_NE(record, b.file.begin() + b.t.PayloadOffset);
  auto changed = b.file;
  changed[size_t(record - b.file.begin()) + 12] ^= 0x80;
  ExpectFailed(Verdict(fx, changed), "the digest record in the program image's resources is damaged", "record");

  // The sound package says it was checked.
  auto r = Pack({"verify", fx.dir.File("good.exe")});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("every block as its digest records it"), std::string::npos) << r.out;
}

// "1 entry", "4 entries": the count in words that agree, in verify and build.
TEST(PackVerify, CountsEntriesInTheRightNumber) {
  Fixture fx;
  for (const auto& [list, words] : {std::pair<std::string, std::string>{"a.txt\t$setupdir\\a.txt\n", ": 1 entry, "},
                                    {"a.txt\t$setupdir\\a.txt\nc.ini\t$setupdir\\c.ini\n", ": 2 entries, "}}) {
    packtest::WriteText(fx.list, list);
    const std::string out = fx.dir.File("counted.exe");
    auto r = Pack(fx.BuildArgs(out));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
    r = Pack({"verify", out});
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
  }
}

// A package without a record (an older builder, another assembler) is
// verified as before, and says its blocks were not checked against one.
TEST(PackVerify, APackageWithoutADigestIsVerifiedWithoutOne) {
  Fixture fx;
  Built b = BuildFixture(fx);
  std::vector<uint8_t> f = ReadFileBytes(fx.stub);
  dariza::PackageTrailer t = b.t;
  const int32_t shift = int32_t(f.size()) - b.t.PayloadOffset;
  ASSERT_LT(shift, 0);
  f.insert(f.end(), b.file.begin() + b.t.PayloadOffset, b.file.end() - 6556);
  t.PayloadOffset += shift;
  t.LibraryOffset += shift;
  t.TextOffset += shift;
  uint8_t tr[36];
  dariza::EncodeTrailer(t, tr);
  f.insert(f.end(), tr, tr + 36);
  f.resize(f.size() + 6520, 0);
  const std::string path = fx.dir.File("older.exe");
  packtest::WriteBytes(path, f);
  auto r = Pack({"verify", path});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("no digest of the blocks recorded, not checked against one"), std::string::npos) << r.out;
  r = Pack({"list", path});
  EXPECT_NE(r.out.find("digest: none"), std::string::npos) << r.out;
  // Its faults are still found by the other checks.
  auto props = f;
  props[size_t(t.PayloadOffset)] = 0x5D;
  ExpectFailed(Verdict(fx, props), "properties byte 0x5D", "no digest, other properties");
}
