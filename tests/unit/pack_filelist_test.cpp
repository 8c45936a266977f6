// The builder's file list: accepted syntax and every rejection, with the
// line number it names.
#include <gtest/gtest.h>

#include "host/FileIo.h"
#include "host/PackError.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#include "package/FileList.h"

using dariza::pack::FileListEntry;
using dariza::pack::PackError;
using dariza::pack::ParseFileList;
using dariza::pack::ReadFileList;

namespace {

// The message of the rejection, or "" when the list was accepted.
std::string Rejection(const std::string& text) {
  try {
    ParseFileList(text, "files.txt", "/base");
  } catch (const PackError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(PackFileList, AcceptsSwitchesCommentsBlankLinesAndCrLf) {
  std::vector<FileListEntry> e = ParseFileList(
      "# comment\r\n"
      "\r\n"
      "   \t \r\n"
      "a.exe\t$setupdir\\a.exe\t/AUTORUN /CORE\r\n"
      "sub/b.ini\t$setupdir\\b.ini\t /settings \r\n"
      "/abs/c\t$windows\\c.exe\n"
      "d\t$setupdir\\d",  // last line without an ending
      "files.txt", "/base");
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].flags, 3);
  EXPECT_EQ(e[0].line, 4);
  EXPECT_EQ(e[0].sourcePath, dariza::pack::NormalPath("/base/a.exe"));
  EXPECT_EQ(e[1].flags, 4);
  EXPECT_EQ(e[1].sourcePath, dariza::pack::NormalPath("/base/sub/b.ini"));
  EXPECT_EQ(e[2].flags, 0);
  EXPECT_EQ(e[2].sourcePath, dariza::pack::NormalPath("/abs/c"));
  EXPECT_EQ(e[3].target, "$setupdir\\d");
  EXPECT_EQ(e[3].line, 7);
}

TEST(PackFileList, NameLengthLimitDependsOnTheFlagsByte) {
  const std::string d = "$setupdir\\";
  const std::string n62 = d + std::string(52, 'n'), n63 = d + std::string(53, 'n'), n64 = d + std::string(54, 'n');
  EXPECT_EQ(Rejection("s\t" + n62 + "\t/CORE\n"), "");
  EXPECT_NE(Rejection("s\t" + n63 + "\t/CORE\n").find("files.txt:1: target name has 63 bytes"), std::string::npos);
  EXPECT_EQ(Rejection("s\t" + n63 + "\n"), "");
  EXPECT_NE(Rejection("s\t" + n64 + "\n").find("files.txt:1: target name has 64 bytes"), std::string::npos);
}

TEST(PackFileList, RejectsEachFaultWithItsLineNumber) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // the start of the message
  };
  const std::string ok = "# header\nx\t$setupdir\\x\n";  // line 2 is sound, faults come on line 3
  const Case cases[] = {
      {"no TAB", ok + "a.exe $setupdir\\a.exe\n", "files.txt:3: no TAB"},
      {"unknown switch", ok + "a\t$setupdir\\a\t/CORE /FAST\n", "files.txt:3: unknown switch '/FAST'"},
      {"byte below 32", ok + "a\t$setupdir\\a\x01.exe\n", "files.txt:3: target name has byte 0x01 at position 12"},
      {"DEL", ok + "a\t$setupdir\\a\x7F\n", "files.txt:3: target name has byte 0x7F"},
      {"undefined 0x81", ok + "a\t$setupdir\\\x81.exe\n", "files.txt:3: target name has byte 0x81"},
      {"undefined 0x8D", ok + "a\t$setupdir\\\x8D\n", "files.txt:3: target name has byte 0x8D"},
      {"undefined 0x8F", ok + "a\t$setupdir\\\x8F\n", "files.txt:3: target name has byte 0x8F"},
      {"undefined 0x90", ok + "a\t$setupdir\\\x90\n", "files.txt:3: target name has byte 0x90"},
      {"undefined 0x9D", ok + "a\t$setupdir\\\x9D\n", "files.txt:3: target name has byte 0x9D"},
      {"duplicate, other case", ok + "y\t$SETUPDIR\\X\n",
       "files.txt:3: duplicate target '$SETUPDIR\\X' (first on line 2)"},
      {"duplicate, accented letters", "a\t$setupdir\\caf\xE9\nb\t$setupdir\\CAF\xC9\n",
       "files.txt:2: duplicate target"},
      {"empty target", ok + "a\t\n", "files.txt:3: empty target name"},
      {"empty source", ok + "\t$setupdir\\a\n", "files.txt:3: empty source path"},
      {"four fields", ok + "a\t$setupdir\\a\t/CORE\textra\n", "files.txt:3: more than three"},
  };
  for (const Case& c : cases) {
    std::string msg = Rejection(c.text);
    EXPECT_EQ(msg.rfind(c.expected, 0), 0u) << c.what << ": got \"" << msg << "\"";
  }
}

TEST(PackFileList, AcceptsPrintableWindows1252Bytes) {
  EXPECT_EQ(Rejection("a\t$setupdir\\caf\xE9 \x80\xA0\xFF.txt\n"), "");
}

TEST(PackFileList, RejectsThe65thEntryOnItsOwnLine) {
  std::string text;
  for (int i = 0; i < 65; ++i) text += "# entry " + std::to_string(i) + "\nf\t$setupdir\\f" + std::to_string(i) + "\n";
  EXPECT_EQ(Rejection(text), "files.txt:130: more than 64 entries");
  text.resize(text.rfind("# entry 64"));
  EXPECT_EQ(ParseFileList(text, "files.txt", ".").size(), 64u);
}

TEST(PackFileList, ChecksSourceFilesAndSizesWithLineNumbers) {
  dariza::pack::TempDir dir;
  packtest::WriteText(dir.File("a"), "abc");
  const std::string list = dir.File("files.txt");

  packtest::WriteText(list, "a\t$setupdir\\a\n\nmissing\t$setupdir\\m\n");
  try {
    ReadFileList(list);
    ADD_FAILURE() << "a missing source was accepted";
  } catch (const PackError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(list + ":3: source file not found", 0), 0u) << e.what();
  }

  // Sparse files: sizes are checked before any byte is read.
  ASSERT_TRUE(packtest::SetFileLength(dir.File("a"), 3));
  packtest::WriteText(dir.File("huge"), "");
  ASSERT_TRUE(packtest::SetFileLength(dir.File("huge"), int64_t(1) << 31));
  packtest::WriteText(list, "a\t$setupdir\\a\nhuge\t$setupdir\\huge\n");
  try {
    ReadFileList(list);
    ADD_FAILURE() << "a 2 GiB file was accepted";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find(":2: source file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("past 2^31"), std::string::npos) << e.what();
  }

  packtest::WriteText(dir.File("half"), "");
  ASSERT_TRUE(packtest::SetFileLength(dir.File("half"), int64_t(1) << 30));
  packtest::WriteText(list, "half\t$setupdir\\h1\nhalf\t$setupdir\\h2\na\t$setupdir\\a\n");
  try {
    ReadFileList(list);
    ADD_FAILURE() << "an archive past 2 GiB was accepted";
  } catch (const PackError& e) {
    EXPECT_NE(std::string(e.what()).find(":2: the payload archive passes 2^31"), std::string::npos) << e.what();
  }
}
