// The builder's code pages: its conversion tables, reading its inputs as
// UTF-8 or as bytes already in the declared page, the refusals, the record
// in the version resource, and list, verify and extract reading names back
// in that page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/CodePage.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "cli/Project.h"
#include "pack_fixture.h"
#include "pack_image_fixture.h"
#include "pe/ResourceSection.h"
#include "package/Extract.h"
#include "package/FileList.h"
#include "pe/PeResources.h"
#include "pe/StubFace.h"
#include "pe/VersionInfo.h"
#include "text/AnsiCodec.h"
#include "text/TextInput.h"

using namespace dariza::pack;
using packtest::Fixture;
using packtest::Pack;
using packtest::WriteText;

namespace {

std::string Encoded(unsigned page, char32_t cp) {
  std::string out;
  return AnsiCodec::Get(page).Encode(cp, out) ? out : "<none>";
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(PackCodePage, TablesMapCharactersBothWays) {
  struct Case {
    unsigned page;
    char32_t cp;
    std::string bytes;  // "<none>": the page has no code for it
  } cases[] = {
      {932, U'ポ', "\x83\x7C"},   {932, U'表', "\x95\x5C"},   {932, U'\\', "\\"},        {932, U'ｱ', "\xB1"},
      {932, U'¢', "<none>"},      // only a best fit (0x8191 is the full-width sign)
      {932, U'￠', "\x81\x91"},   {932, U'¥', "<none>"},      {936, U'乗', "\x81\x5C"},  {936, U'€', "\x80"},
      {949, U'갵', "\x81\x61"},   {949, U'¹', "\xA9\xF6"},    {950, U'許', "\xB3\x5C"},  {950, U'功', "\xA5\x5C"},
      {950, U'\u5341', "\xA4\x51"},  // two codes decode to it; the page's own choice, not the lowest
      {1252, U'é', "\xE9"},       {1252, U'€', "\x80"},       {1252, U'ä', "\xE4"},      {1252, U'☃', "<none>"},
      {1250, U'ł', "\xB3"},       {1251, U'Ж', "\xC6"},       {874, U'ก', "\xA1"},       {1253, U'Ω', "\xD9"},
      {1258, U'₫', "\xFE"},       {1252, U'Ж', "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + CharName(c.cp));
    EXPECT_EQ(Encoded(c.page, c.cp), c.bytes);
    if (c.bytes != "<none>") {
      size_t n = 0;
      EXPECT_EQ(AnsiCodec::Get(c.page).DecodeAt(c.bytes, 0, n), int32_t(c.cp));
      EXPECT_EQ(n, c.bytes.size());
    }
  }
}

TEST(PackCodePage, EveryCharacterOfEveryPageComesBack) {
  for (unsigned page : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    SCOPED_TRACE(page);
    const AnsiCodec& c = AnsiCodec::Get(page);
    EXPECT_EQ(c.Page().Id(), page);
    size_t characters = 0;
    for (unsigned b = 0; b < 256; ++b) {
      for (unsigned t = c.IsLead(uint8_t(b)) ? 0x40 : 0x100; t <= (c.IsLead(uint8_t(b)) ? 0xFEu : 0x100u); ++t) {
        std::string bytes(1, char(b));
        if (t < 0x100) bytes += char(t);
        size_t n = 0;
        const int32_t cp = c.DecodeAt(bytes, 0, n);
        if (cp < 0) continue;
        ++characters;
        std::string back;
        ASSERT_TRUE(c.Encode(char32_t(cp), back)) << CharName(char32_t(cp));
        size_t m = 0;
        EXPECT_EQ(c.DecodeAt(back, 0, m), cp) << CharName(char32_t(cp));
      }
    }
    EXPECT_GT(characters, 200u);
  }
}

TEST(PackCodePage, WesternUpperCasingIsTheDuplicateChecksOwn) {
  const AnsiCodec& c = AnsiCodec::Get(1252);
  for (unsigned b = 0; b < 256; ++b) EXPECT_EQ(c.Upper(uint8_t(b)), Cp1252Upper(uint8_t(b))) << b;
}

TEST(PackCodePage, Utf8ReadingAndTheNotice) {
  TextReading r;
  std::ostringstream notes;
  r.notices = &notes;
  EXPECT_TRUE(ReadAsUtf8("plain ASCII\n", "a.txt", r));
  EXPECT_TRUE(ReadAsUtf8("Caf\xC3\xA9\n", "a.txt", r));
  EXPECT_EQ(notes.str(), "");
  EXPECT_FALSE(ReadAsUtf8("x\nCaf\xE9\n", "a.txt", r));
  EXPECT_EQ(notes.str(), "a.txt: not UTF-8 text, taken as bytes already in code page 1252 (Western European)\n");
  // Overlong forms, surrogates and a cut sequence are not UTF-8.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE6\x97", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  r.encoding = TextEncoding::Utf8;
  try {
    ReadAsUtf8("x\nCaf\xE9\n", "a.txt", r);
    FAIL() << "forced UTF-8 took bad bytes";
  } catch (const PackError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("a.txt:2: not UTF-8 text (byte 0xE9)", 0), 0u) << e.what();
  }
  r.encoding = TextEncoding::Ansi;
  EXPECT_FALSE(ReadAsUtf8("Caf\xC3\xA9\n", "a.txt", r));
  try {
    Utf8ToAnsi("a\r\nb\r\n\xE2\x98\x83", AnsiCodec::Get(932), "t.txt");
    FAIL();
  } catch (const PackError& e) {
    EXPECT_STREQ(e.what(), "t.txt:3: U+2603 '\xE2\x98\x83' is not a character of code page 932 (Japanese); nothing was "
                           "written");
  }
  EXPECT_EQ(ParseCodePage("950"), 950u);
  for (const char* bad : {"437", "1200", "65001", "", "93 2", "x"}) EXPECT_THROW(ParseCodePage(bad), PackError) << bad;
}

// ASCII inputs build the same package whatever reading is asked for, and a
// Windows-1252 file the same package as its UTF-8 form.
TEST(PackCodePage, AsciiAndAnsiInputsBuildTodaysPackage) {
  Fixture fx;
  const std::string plain = fx.dir.File("plain.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(plain)).code, 0);
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--code-page", "1252"}, {"--text-encoding", "ansi"}, {"--text-encoding=utf-8", "--code-page=1252"}}) {
    const std::string out = fx.dir.File("again.exe");
    std::vector<std::string> args = fx.BuildArgs(out);
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--quiet");  // no progress lines: the error output holds only what the reading says
    auto r = Pack(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(plain)) << extra[0];
  }
  // "Café" in the list, the text and the licence: as UTF-8 and as 1252 bytes.
  auto build = [&](const std::string& e, const std::string& name) {
    WriteText(fx.list, "a.txt\t$setupdir\\Caf" + e + ".txt\n");
    WriteText(fx.text, std::string(Fixture::kText) + "#setup_Welcome1=Caf" + e + "\r\n");
    WriteText(fx.licence, "Licence f" + e + "r alle.\r\n");
    const std::string out = fx.dir.File(name);
    std::vector<std::string> args = fx.BuildArgs(out);
    args.push_back("--quiet");
    auto r = Pack(args);
    EXPECT_EQ(r.code, 0) << r.err;
    return std::make_pair(ReadFileBytes(out), r.err);
  };
  const auto utf8 = build("\xC3\xA9", "utf8.exe");
  const auto ansi = build("\xE9", "ansi.exe");
  EXPECT_EQ(utf8.first, ansi.first);
  EXPECT_EQ(utf8.second, "");
  EXPECT_NE(ansi.second.find("files.txt: not UTF-8 text, taken as bytes already in code page 1252"), std::string::npos)
      << ansi.second;
  EXPECT_NE(ansi.second.find("res.txt: not UTF-8 text"), std::string::npos);
  EXPECT_NE(ansi.second.find("licence.txt: not UTF-8 text"), std::string::npos);
}

TEST(PackCodePage, ACharacterThePageLacksIsRefusedAndNothingWritten) {
  struct Case {
    const char* what;
    std::string list, text, licence, expected;
  } cases[] = {
      {"target", "a.txt\t$setupdir\\snow\xE2\x98\x83.txt\n", "", "", "files.txt:1: U+2603 '\xE2\x98\x83' is not a "},
      {"resource text", "", "#setup_Welcome1=\xE2\x98\x83\r\n", "", "res.txt:7: U+2603"},
      {"licence", "", "", "ok\r\n\xE2\x98\x83\r\n", "licence.txt:2: U+2603"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    if (!c.list.empty()) WriteText(fx.list, c.list);
    if (!c.text.empty()) WriteText(fx.text, std::string(Fixture::kText) + c.text);
    if (!c.licence.empty()) WriteText(fx.licence, c.licence);
    const std::string out = fx.dir.File("out.exe");
    auto r = Pack(fx.BuildArgs(out));
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("code page 1252 (Western European); nothing was written"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out)) << c.what;
  }
}

TEST(PackCodePage, DoubleByteTargetsAreCheckedAsCharacters) {
  const FileListText japanese{932, false};
  // 表 (95 5C) and ポ (83 7C): their second bytes are no separator and no bar.
  EXPECT_EQ(ParseFileList("a\t$setupdir\\\x95\x5C\\x\x83\x7C.txt\n", "f", ".", false, japanese).size(), 1u);
  // ヂ (83 61) and ア (83 41) differ only in a second byte that a byte-wise
  // fold would take for a letter: two names, no duplicate.
  EXPECT_EQ(ParseFileList("a\t$setupdir\\\x83\x61\nb\t$setupdir\\\x83\x41\n", "f", ".", false, japanese).size(), 2u);
  auto refused = [&](const std::string& list) {
    try {
      ParseFileList(list, "f", ".", false, japanese);
    } catch (const PackError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(refused("a\t$setupdir\\x\x83\n"),
            "f:1: target name has byte 0x83 at position 12, which is not a printable character of code page 932 "
            "(Japanese)");
  EXPECT_EQ(refused("a\t$setupdir\\x\x85\x40\n").rfind("f:1: target name has bytes 0x85 0x40 at position 12", 0), 0u);
  EXPECT_EQ(refused("a\t$setupdir\\\x83\x7C|\n"),
            "f:1: target '\xE3\x83\x9D|' holds '|', which Windows does not allow in a file name");
  EXPECT_EQ(refused("a\t$setupdir\\\x83\x61\nb\t$SETUPDIR\\\x83\x61\n"),
            "f:2: duplicate target '$SETUPDIR\\\xE3\x83\x82' (first on line 1)");
}

// A package for 932 from UTF-8: recorded in the version resource, read
// back by list, verify and extract in that page.
TEST(PackCodePage, AJapanesePackageIsRecordedAndReadBack) {
  Fixture fx;
  WriteText(fx.list,
            "a.txt\t$setupdir\\\xE8\xA1\xA8\xE7\xA4\xBA.txt\n"                      // 表示.txt
            "c.ini\t$setupdir\\\xE3\x82\xBD\\\xE3\x83\x9D.ini\n");                  // ソ\ポ.ini
  WriteText(fx.text, std::string(Fixture::kText) + "#setup_Welcome1=\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88\r\n");
  const std::string out = fx.dir.File("ja.exe");
  std::vector<std::string> args = fx.BuildArgs(out);
  args.insert(args.end(), {"--code-page", "932", "--version-info", "ProductName=Lantern"});
  auto r = Pack(args);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<uint8_t> file = ReadFileBytes(out);
  EXPECT_EQ(RecordedCodePage(file), 932u);

  auto list = Pack({"list", out});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_NE(list.out.find("names and texts: code page 932 (Japanese), recorded"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("$setupdir\\\xE8\xA1\xA8\xE7\xA4\xBA.txt  "), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("ProductName       Lantern"), std::string::npos) << list.out;
  auto verify = Pack({"verify", out});
  EXPECT_EQ(verify.code, 0) << verify.out;

  const std::string dir = fx.dir.File("x");
  auto extract = Pack({"extract", out, "--output", dir});
  ASSERT_EQ(extract.code, 0) << extract.err;
  EXPECT_EQ(ReadFileBytes(dir + "/setupdir/\xE8\xA1\xA8\xE7\xA4\xBA.txt"), fx.payload[0].second);
  EXPECT_EQ(ReadFileBytes(dir + "/setupdir/\xE3\x82\xBD/\xE3\x83\x9D.ini"), fx.payload[3].second);

  // The same names read as Windows-1252 would be other files: 0x5C splits.
  std::string why;
  EXPECT_EQ(MapTargetName("$setupdir\\\x95\x5C\xA6.txt", why, 932), "setupdir/\xE8\xA1\xA8\xEF\xBD\xA6.txt");
  EXPECT_EQ(MapTargetName("$setupdir\\\x95\x5C\xA6.txt", why, 1252), "setupdir/\xE2\x80\xA2/\xC2\xA6.txt");
  MapTargetName("$setupdir\\\x85\x40", why, 932);
  EXPECT_NE(why, "");
}

TEST(PackCodePage, TheRecordIsTheVersionResourcesTranslation) {
  // A stub with its neutral version resource: 1252 leaves it, 932 and 1250
  // record themselves in the table and the translation, the language kept.
  std::vector<Resource> rs = packtest::SampleResources();
  const std::vector<uint8_t> stub = ReplaceResourceSection(packtest::MakePe(false), rs);
  struct Case {
    unsigned page;
    std::u16string table;
    uint32_t translation;
  } cases[] = {{1252, u"040904B0", 0x04B00409}, {932, u"040903A4", 0x03A40409}, {1250, u"040904E2", 0x04E20409}};
  for (const Case& c : cases) {
    FaceOptions o;
    o.codePage = c.page;
    const std::vector<uint8_t> out = ApplyFace(stub, o, "stub");
    if (c.page == 1252) {
      EXPECT_EQ(out, stub) << "a default build keeps the stub's bytes";
    }
    EXPECT_EQ(RecordedCodePage(out), c.page);
    PeLayout pe;
    std::vector<Resource> back;
    ASSERT_EQ(ReadPeLayout(out.data(), out.size(), pe), "");
    ASSERT_EQ(ReadResources(out.data(), out.size(), pe, back), "");
    for (const Resource& res : back) {
      if (!res.type.IsId(kRtVersion)) continue;
      VersionInfo v;
      ASSERT_EQ(DecodeVersionInfo(res.data.data(), res.data.size(), v), "");
      EXPECT_EQ(v.table, c.table);
      EXPECT_EQ(v.translations, std::vector<uint32_t>{c.translation});
    }
  }
}

TEST(PackCodePage, ProjectKeys) {
  Project p = ParseProject("code-page = 949\ntext-encoding = ansi\n", "p", "/w");
  EXPECT_EQ(p.build.codePage, 949u);
  EXPECT_EQ(p.build.textEncoding, TextEncoding::Ansi);
  for (const char* bad : {"code-page = 437\n", "text-encoding = latin1\n", "code-page = 932\ncode-page = 936\n"}) {
    try {
      ParseProject(std::string("# x\n") + bad, "p", "/w");
      FAIL() << bad;
    } catch (const PackError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("p:", 0), 0u) << e.what();
    }
  }
}
