// The package's texts taken into the system's code page: a character
// present in both pages at other bytes is carried over exactly, one the
// system's page lacks is refused with its code and bytes (never a
// look-alike), the second byte 0x5C of a double-byte character belongs to
// its character and never becomes a backslash, and the page the texts are
// read in is the recorded one, the system's only without a record.
#include <gtest/gtest.h>

#include <cstring>

#include "core/CodePage.h"
#include "core/PackageText.h"
#include "core/Text.h"
#include "core/WinPath.h"

using namespace dariza;

namespace {

// The characters of the cases, with their bytes in each page that has them
// (the codes are those of Windows' tables).
struct Mapping {
  unsigned page;
  const char* bytes;
  uint16_t code;
};
const Mapping kTable[] = {
    {1252, "\xC6", 0x00C6}, {1252, "\xF8", 0x00F8}, {1252, "\xF6", 0x00F6}, {1252, "\xE9", 0x00E9},
    {1252, "\x80", 0x20AC}, {1257, "\xAF", 0x00C6}, {1257, "\xB8", 0x00F8}, {1257, "\xF6", 0x00F6},
    {1257, "\xC6", 0x0118}, {1257, "\xF8", 0x0173}, {1257, "\x80", 0x20AC}, {1257, "\xE9", 0x00E9},
    {932, "\x95\x5C", 0x8868},  // 表
    {932, "\x90\xE0", 0x8AAC},  // 説
    {932, "\x96\xBE", 0x660E},  // 明
    {932, "\x83\x74", 0x30D5},  // フ
    {932, "\xB1", 0xFF71},      // half-width ｱ, a single byte above 0x7F
    {936, "\xB1\xED", 0x8868},  // 表
    {936, "\xCB\xB5", 0x8BF4},  // 说 (simplified; 説 itself is not in 936)
    {936, "\xA8\xA6", 0x00E9},  // é, two bytes in 936
};

class TableConversion : public CharConversion {
 public:
  bool ToUnicode(unsigned page, const char* bytes, size_t n, uint16_t& code) const override {
    for (const Mapping& m : kTable)
      if (m.page == page && std::strlen(m.bytes) == n && std::memcmp(m.bytes, bytes, n) == 0) {
        code = m.code;
        return true;
      }
    return false;
  }
  size_t FromUnicode(unsigned page, uint16_t code, char out[2]) const override {
    for (const Mapping& m : kTable)
      if (m.page == page && m.code == code) {
        const size_t n = std::strlen(m.bytes);
        std::memcpy(out, m.bytes, n);
        return n;
      }
    return 0;
  }
};

}  // namespace

TEST(PackageText, ConvertsBetweenPagesOrNamesTheMissingCharacter) {
  struct Case {
    const char* what;
    unsigned from, to;
    std::string text;
    bool complete;
    std::string converted;  // the result; '?' where a character is missing
    uint16_t missing;
    std::string faultBytes;
  } cases[] = {
      {"same characters at other bytes", 1252, 1257, "\xC6r\xF8 Filter", true, "\xAFr\xB8 Filter", 0, ""},
      {"and back", 1257, 1252, "\xAFr\xB8", true, "\xC6r\xF8", 0, ""},
      {"the same byte in both", 1252, 1257, "Caf\xE9 \x80", true, "Caf\xE9 \x80", 0, ""},
      {"ASCII passes in any pair", 932, 1252, "C:\\Filter\\a.txt", true, "C:\\Filter\\a.txt", 0, ""},
      {"a character the system lacks", 1252, 932, "Fuchsgl\xF6" "ckchen", false, "Fuchsgl?ckchen", 0x00F6, "\xF6"},
      {"the first of several missing", 1252, 932, "\xC6r\xF8", false, "?r?", 0x00C6, "\xC6"},
      {"a double-byte character a single-byte page lacks", 932, 1252, "\x90\xE0\x96\xBE\x95\x5C.txt", false,
       "???.txt", 0x8AAC, "\x90\xE0"},
      {"one character with a second byte 0x5C, then a real backslash", 932, 936, "\x95\x5C\\a", true,
       "\xB1\xED\\a", 0, ""},
      {"a single byte becomes two", 1252, 936, "Caf\xE9", true, "Caf\xA8\xA6", 0, ""},
      {"a single-byte character of a double-byte page", 932, 1252, "\xB1", false, "?", 0xFF71, "\xB1"},
      {"the same page is left as it is", 932, 932, "\x95\x5C\x81", true, "\x95\x5C\x81", 0, ""},
  };
  const TableConversion conv;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextInPage r = ConvertText(c.text, KnownCodePage(c.from), KnownCodePage(c.to), conv);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.text, c.converted);
    EXPECT_EQ(r.missing, c.missing);
    EXPECT_EQ(r.faultBytes, c.faultBytes);
    EXPECT_FALSE(r.undecodable);
  }
}

TEST(PackageText, BytesThatAreNoCharacterOfThePackagePageAreRefused) {
  const TableConversion conv;
  // A lone lead byte at the end, and a pair the page does not define.
  for (const std::string& text : {std::string("a\x95"), std::string("\x81\x40")}) {
    const TextInPage r = ConvertText(text, KnownCodePage(932), KnownCodePage(1252), conv);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.undecodable);
    EXPECT_EQ(r.faultBytes, text.substr(text[0] == 'a' ? 1 : 0));
  }
}

TEST(PackageText, ThePathRulesNeverSplitAtTheSecondByte) {
  // Read by the system's single-byte page, 表 (95 5C) ends in a backslash
  // and "説明表.txt" splits into a folder and ".txt"; read by the package's
  // page it is one name, and converted into another double-byte page the
  // path keeps its one real separator.
  const std::string name = "$setupdir\\\x90\xE0\x96\xBE\x95\x5C.txt";
  EXPECT_EQ(ExtractFilePath(name, KnownCodePage(1252)), "$setupdir\\\x90\xE0\x96\xBE\x95\\");
  EXPECT_EQ(ExtractFilePath(name, KnownCodePage(932)), "$setupdir\\");
  const TableConversion conv;
  const TextInPage in936 = ConvertText("$setupdir\\\x95\x5C.txt", KnownCodePage(932), KnownCodePage(936), conv);
  ASSERT_TRUE(in936.complete);
  EXPECT_EQ(in936.text, "$setupdir\\\xB1\xED.txt");
  EXPECT_EQ(ExtractFilePath(in936.text, KnownCodePage(936)), "$setupdir\\");
  // Into a single-byte page the name cannot go at all: refused, not split.
  EXPECT_FALSE(ConvertText(name, KnownCodePage(932), KnownCodePage(1252), conv).complete);
}

TEST(PackageText, TheRecordedPageRulesAndTheSystemsOnlyWithoutARecord) {
  EXPECT_EQ(PackageReadingPage(1, 932, 1252), 932u);
  EXPECT_EQ(PackageReadingPage(1, 1252, 1257), 1252u);
  EXPECT_EQ(PackageReadingPage(0, 1252, 1257), 1257u);
  EXPECT_EQ(PackageReadingPage(0, 1252, 932), 932u);
}

TEST(PackageText, TheRefusalNamesTheNameTheCharacterAndBothPages) {
  const TableConversion conv;
  const TextInPage missing = ConvertText("Fuchsgl\xF6" "ckchen", KnownCodePage(1252), KnownCodePage(932), conv);
  EXPECT_EQ(UnstorableNameError("the product name (\"name\")", missing, 1252, 932),
            "the product name (\"name\") \"Fuchsgl?ckchen\" holds the character U+00F6 (bytes F6 in the package's "
            "ANSI code page 1252), which this system's ANSI code page 932 does not have: Windows cannot store the "
            "name on this system, so nothing is installed (install it on a Windows whose ANSI code page is 1252)");
  const TextInPage lone = ConvertText("ab\x95", KnownCodePage(932), KnownCodePage(1252), conv);
  EXPECT_EQ(UnstorableNameError("the payload file", lone, 932, 1252),
            "the payload file \"ab?\" holds the bytes 95, which are no character of the package's ANSI code page "
            "932: Windows cannot store the name on this system, so nothing is installed (install it on a Windows "
            "whose ANSI code page is 932)");
  EXPECT_EQ(MissingCodePageError(936, 1252),
            "the package was built for ANSI code page 936, which this Windows (ANSI code page 1252) cannot read: "
            "nothing is installed (add the code page 936 to Windows, or install it on a Windows whose ANSI code "
            "page is 936)");
}
