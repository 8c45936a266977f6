// verify's verdicts on damaged packages: each fault gives FAILED with a
// reason that names it.
#include <gtest/gtest.h>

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
  cases.push_back({"other LZMA properties", props, "properties byte 0x5D"});
  auto headerSize = b.file;
  headerSize[size_t(b.t.PayloadOffset) + 5] ^= 1;
  cases.push_back({"header size differs", headerSize, "payload header records"});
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
