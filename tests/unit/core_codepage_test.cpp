// The code page model and the text and path rules that walk its
// characters: on the double-byte pages a second byte 0x5C or 0x7C is no
// backslash or bar, a second byte that is a letter is never folded or
// matched on its own, a lone lead byte at the end is one character, and a
// cut keeps a character out whole. The single-byte pages behave byte by
// byte as before.
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "core/CommandLine.h"
#include "core/PageFlow.h"
#include "core/ProgramPath.h"
#include "core/RegisteredProducts.h"
#include "core/ResLines.h"
#include "core/ResRules.h"
#include "core/ShortcutRules.h"
#include "core/StepLogRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "pe/VersionInfo.h"

using namespace dariza;

namespace {

// Characters whose second byte is a backslash, a bar or a letter.
const char kSo932[] = "\x83\x5C";     // ソ
const char kPo932[] = "\x83\x7C";     // ポ
const char kHyo932[] = "\x95\x5C";    // 表
const char kDi932[] = "\x83\x61";     // ヂ (second byte 'a')
const char kJou936[] = "\x81\x5C";    // 乗
const char kOku936[] = "\x83\x7C";    // 億
const char kGak949[] = "\x81\x41";    // 갂 (second byte 'A')
const char kGat949[] = "\x81\x61";    // 갵 (second byte 'a')
const char kKung950[] = "\xA5\x5C";   // 功
const char kXu950[] = "\xB3\x5C";     // 許
const char kSi950[] = "\xA5\x7C";     // 四

std::string S(const char* s) { return s; }

}  // namespace

TEST(CodePage, LeadBytesAreThoseWindowsReports) {
  // GetCPInfo's ranges (the e2e probe compares them with Wine's own).
  struct Case {
    unsigned id;
    unsigned char byte;
    bool lead;
  } cases[] = {
      {932, 0x80, false}, {932, 0x81, true},  {932, 0x9F, true},  {932, 0xA0, false}, {932, 0xDF, false},
      {932, 0xE0, true},  {932, 0xFC, true},  {932, 0xFD, false}, {936, 0x80, false}, {936, 0x81, true},
      {936, 0xFE, true},  {936, 0xFF, false}, {949, 0x81, true},  {949, 0xC9, true},  {949, 0xFE, true},
      {950, 0x80, false}, {950, 0x81, true},  {950, 0xFE, true},  {1252, 0x81, false}, {874, 0xA1, false},
      {1251, 0xC0, false}, {932, 0x5C, false}, {936, 0x7C, false}, {950, 0x41, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " byte " + std::to_string(c.byte));
    EXPECT_EQ(KnownCodePage(c.id).IsLead(c.byte), c.lead);
  }
  for (unsigned id : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u})
    EXPECT_FALSE(KnownCodePage(id).HasLeadBytes()) << id;
  EXPECT_FALSE(CodePage().HasLeadBytes());
  for (unsigned id : {874u, 932u, 936u, 949u, 950u, 1250u, 1258u}) EXPECT_TRUE(IsKnownAnsiCodePage(id)) << id;
  for (unsigned id : {0u, 437u, 1200u, 1249u, 1259u, 65001u}) EXPECT_FALSE(IsKnownAnsiCodePage(id)) << id;
}

TEST(CodePage, CharactersAndCuts) {
  const CodePage j = KnownCodePage(932);
  const std::string t = "a" + S(kHyo932) + "b\x95";  // a 表 b, then a lone lead byte
  EXPECT_EQ(j.CharLength(t.data(), t.size(), 0), 1u);
  EXPECT_EQ(j.CharLength(t.data(), t.size(), 1), 2u);
  EXPECT_EQ(j.CharLength(t.data(), t.size(), 4), 1u) << "a lone lead byte at the end is one character";
  struct Cut {
    size_t max, kept;
  } cuts[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 5}, {9, 5}};
  for (const Cut& c : cuts) EXPECT_EQ(j.Cut(t.data(), t.size(), c.max), c.kept) << c.max;
  // The same bytes on a single-byte page are cut anywhere.
  EXPECT_EQ(CodePage().Cut(t.data(), t.size(), 2), 2u);
  EXPECT_EQ(CutBytes(t, 1, 1, j), "");
  EXPECT_EQ(CutBytes(t, 1, 3, j), S(kHyo932) + "b");
}

// Each path rule on each double-byte page, with the characters whose second
// byte is 0x5C or 0x7C at the end, in the middle and before a separator.
TEST(CodePage, PathRulesWalkCharacters) {
  struct Case {
    unsigned id;
    std::string path;
    std::string withoutTrailing;  // ExcludeTrailingBackslash
    std::string folder;           // ExtractFilePath
    bool invalidChar;             // HasInvalidPathChar after the drive
    bool bad;                     // IsBadInstallPath
  } cases[] = {
      {932, "C:\\" + S(kSo932), "C:\\" + S(kSo932), "C:\\", false, false},
      {932, "C:\\" + S(kSo932) + "\\", "C:\\" + S(kSo932), "C:\\" + S(kSo932) + "\\", false, false},
      {932, "C:\\" + S(kHyo932) + "\\x", "C:\\" + S(kHyo932) + "\\x", "C:\\" + S(kHyo932) + "\\", false, false},
      {932, "C:\\" + S(kPo932) + "a", "C:\\" + S(kPo932) + "a", "C:\\", false, false},
      {932, "C:\\a|b", "C:\\a|b", "C:\\", true, true},
      {932, "C:\\" + S(kHyo932) + "\\\\x", "C:\\" + S(kHyo932) + "\\\\x", "C:\\" + S(kHyo932) + "\\\\", false, true},
      {936, "C:\\" + S(kJou936) + S(kOku936), "C:\\" + S(kJou936) + S(kOku936), "C:\\", false, false},
      {936, "D:\\" + S(kOku936) + "\\" + S(kJou936), "D:\\" + S(kOku936) + "\\" + S(kJou936),
       "D:\\" + S(kOku936) + "\\", false, false},
      {950, "C:\\" + S(kKung950) + "\\" + S(kXu950), "C:\\" + S(kKung950) + "\\" + S(kXu950),
       "C:\\" + S(kKung950) + "\\", false, false},
      {950, "C:\\" + S(kSi950) + S(kXu950) + "\\", "C:\\" + S(kSi950) + S(kXu950), "C:\\" + S(kSi950) + S(kXu950) + "\\",
       false, false},
      // A lone lead byte at the end: one character, neither a separator nor
      // the first byte of one.
      {932, "C:\\a\x95", "C:\\a\x95", "C:\\", false, false},
      // A lead byte right before a backslash takes it as its second byte.
      {950, "C:\\a\xB3\\", "C:\\a\xB3\\", "C:\\", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + ": " + c.path);
    const CodePage cp = KnownCodePage(c.id);
    EXPECT_EQ(ExcludeTrailingBackslash(c.path, cp), c.withoutTrailing);
    EXPECT_EQ(IncludeTrailingBackslash(c.withoutTrailing, cp), c.withoutTrailing + "\\");
    EXPECT_EQ(ExtractFilePath(c.path, cp), c.folder);
    EXPECT_EQ(HasInvalidPathChar(c.path.substr(2), cp), c.invalidChar);
    EXPECT_EQ(IsBadInstallPath(c.path, cp), c.bad);
    EXPECT_EQ(FolderFromEdit(c.path, cp), c.withoutTrailing);
  }
}

TEST(CodePage, SingleBytePagesScanBytes) {
  // The bytes of the double-byte cases above, read as Windows-1252: every
  // 0x5C is a backslash and every 0x7C a bar, as before.
  const std::string hyo = "C:\\" + S(kHyo932) + "\\";  // C:\ 0x95 \ \ on 1252
  EXPECT_EQ(ExcludeTrailingBackslash(hyo), "C:\\\x95\\");
  EXPECT_TRUE(IsBadInstallPath(hyo)) << "two backslashes in a row";
  EXPECT_TRUE(HasInvalidPathChar("C:\\" + S(kPo932)));
  EXPECT_EQ(ExtractFilePath("C:\\" + S(kSo932) + "x"), "C:\\\x83\\");
  for (unsigned id : {874u, 1250u, 1251u, 1252u, 1258u}) {
    const CodePage cp = KnownCodePage(id);
    EXPECT_EQ(ExcludeTrailingBackslash(hyo, cp), "C:\\\x95\\") << id;
    EXPECT_TRUE(HasInvalidPathChar("C:\\" + S(kPo932), cp)) << id;
    EXPECT_EQ(CutBytes(hyo, 0, 4, cp), "C:\\\x95") << id;
  }
}

TEST(CodePage, TextRulesNeverMatchOrFoldASecondByte) {
  const CodePage j = KnownCodePage(932), k = KnownCodePage(949);
  // A pattern that would begin on the second byte is not found; a letter
  // as second byte is not folded.
  std::string t = S(kDi932) + "a";
  ReplaceAll(t, "A", "x", j);
  EXPECT_EQ(t, S(kDi932) + "x");
  t = "$SETUPDIR" + S(kSo932) + "$setupdir";
  ReplaceAll(t, "$setupdir", "C:\\P", j);
  EXPECT_EQ(t, "C:\\P" + S(kSo932) + "C:\\P");
  EXPECT_FALSE(SameText(kGat949, kGak949, k)) << "0x61 and 0x41 as second bytes are different characters";
  EXPECT_TRUE(SameText(kGat949 + S("a"), kGat949 + S("A"), k));
  EXPECT_TRUE(SameText(kGat949, kGak949)) << "byte by byte, as on a single-byte page";
  EXPECT_FALSE(StartsWithText(S(kDi932) + "x", "\x83" "A", j));
  // SplitAt finds its separator only as a character.
  std::string rest = S(kHyo932) + "\\x";
  EXPECT_EQ(SplitAt(rest, '\\', j), kHyo932);
  EXPECT_EQ(rest, "x");
  // Search, last separator, trailing character.
  EXPECT_EQ(FindChar(S(kSo932) + "\\", '\\', j), 2u);
  EXPECT_EQ(FindLastCharOf(S(kXu950) + "a", "\\", KnownCodePage(950)), std::string::npos);
  EXPECT_FALSE(EndsWithChar(kXu950, '\\', KnownCodePage(950)));
  EXPECT_EQ(FindText(S(kDi932) + "abc", "ABC", j, true), 2u);
  EXPECT_EQ(FindText(S(kDi932) + "bc", "abc", j, false), std::string::npos);
}

TEST(CodePage, ResourceLinesKeysAndCaptions) {
  const CodePage j = KnownCodePage(932);
  // A key whose second byte is a letter matches only itself.
  const std::string line = S(kDi932) + "=v";
  EXPECT_EQ(ResKeyValueAt(line.data(), line.size(), kDi932, 2, j), 3u);
  const std::string upper = "\x83" "A";
  EXPECT_EQ(ResKeyValueAt(line.data(), line.size(), upper.data(), 2, j), kNoValue);
  EXPECT_EQ(ResKeyValueAt(line.data(), line.size(), upper.data(), 2, AsciiUpper), 3u) << "byte by byte before";
  const std::vector<std::string> lines = {"#setup_Welcome1=" + S(kPo932) + "$NAME", "[" + S(kSo932) + "]", "a=b"};
  EXPECT_EQ(ExpandCaption(CaptionLinesFor(lines, "setup", j)[0].value, "N", "", j), S(kPo932) + "N");
  EXPECT_EQ(SectionLines(lines, kSo932, j), std::vector<std::string>{"a=b"});
  EXPECT_EQ(SplitHeader(S(kSo932) + ",d", "", j).title, kSo932);
}

TEST(CodePage, CutsAt255BytesKeepACharacterOut) {
  // "path" + 254 bytes + a double-byte character: the character would be
  // cut after its first byte, so it is left out whole.
  const CodePage j = KnownCodePage(932);
  const std::string folder = "C:\\" + std::string(251, 'd') + S(kHyo932);  // 256 bytes
  ArgumentScan scan = ScanArguments({"setup.exe", "path" + folder, "-f2" + folder}, false, j);
  EXPECT_EQ(scan.setupDir, folder.substr(0, 254));
  EXPECT_EQ(scan.resultFilePath, folder.substr(0, 254));
  EXPECT_EQ(ScanArguments({"setup.exe", "path" + folder}, false).setupDir, folder.substr(0, 255))
      << "a single-byte page cuts at 255 bytes";
  // The installation-path check examines 255 bytes after the drive part:
  // a bar whose first byte is the 255th byte is no bar.
  const std::string edge = "C:" + std::string(254, 'd') + S(kPo932);
  EXPECT_FALSE(IsBadInstallPath(edge, j));
  EXPECT_FALSE(IsBadInstallPath("C:" + std::string(254, 'd') + "\x83|", CodePage()))
      << "on 1252 the bar is the 257th character, past the examined ones";
}

TEST(CodePage, DeviceNamesFollowThePagesSuperscripts) {
  struct Case {
    unsigned id;
    std::string name;
    std::string device;
  } cases[] = {
      {1252, "COM\xB2", "COM\xB2"}, {1252, "lpt\xB9.txt", "lpt\xB9"}, {932, "COM\xB2", ""},  // half-width katakana
      {1251, "COM\xB3", ""},  // a Cyrillic letter
      {1253, "COM\xB9", ""},  {1253, "COM\xB2", "COM\xB2"}, {949, "COM\xA9\xF7", "COM\xA9\xF7"},
      {949, "COM\xB2", ""},   {932, "nul.txt", "nul"},     {932, "NUL" + S(kSo932), ""},
      {932, "CON " + S(".") + S(kHyo932), "CON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + ": " + c.name);
    EXPECT_EQ(DeviceNameOf(c.name, KnownCodePage(c.id)), c.device);
  }
  // File names with second bytes that are forbidden characters.
  const CodePage j = KnownCodePage(932);
  EXPECT_EQ(WinFileNameFault(S(kSo932) + S(kPo932), j), "");
  EXPECT_NE(WinFileNameFault(S(kSo932) + S(kPo932), CodePage()), "");
  EXPECT_NE(WinFileNameFault(S(kSo932) + "|", j), "");
  EXPECT_NE(WinFileNameFault(S(kSo932) + ".", j), "");
}

TEST(CodePage, OtherRulesThatScanBytes) {
  const CodePage j = KnownCodePage(932), t = KnownCodePage(950);
  // The program path: the last separator and the extension.
  EXPECT_EQ(ProgramCandidates("\"C:\\" + S(kSo932) + "\\a\"", "C:\\w", j),
            std::vector<std::string>{"C:\\" + S(kSo932) + "\\a.exe"});
  EXPECT_EQ(ProgramCandidates(S(kSo932), "C:\\w", j), std::vector<std::string>{"C:\\w\\" + S(kSo932) + ".exe"})
      << "a bare name whose second byte is 0x5C";
  EXPECT_TRUE(ProgramCandidates(S(kSo932), "C:\\w").empty()) << "on 1252 the name has a backslash";
  // The registered products: a value holds a backslash only as a character.
  EXPECT_FALSE(IsRegisteredProduct("p", kRegSz, kXu950, t));
  EXPECT_TRUE(IsRegisteredProduct("p", kRegSz, S(kXu950) + "\\", t));
  // The assistant's tool numbers are found where a character begins.
  EXPECT_EQ(ToolIndex("C:\\\x83uninst.exe", j), 0);
  EXPECT_EQ(ToolIndex("C:\\\x83uninst.exe"), 1);
  // A "-log" path that ends in a second byte 0x5C is a file, not a folder.
  EXPECT_EQ(RefuseLogPath("C:\\logs\\" + S(kHyo932), j), "");
  EXPECT_EQ(RefuseLogPath("C:\\logs\\" + S(kHyo932)), "a folder, not a file");
}

TEST(CodePage, PackageCodePageFromTheVersionResource) {
  struct Case {
    std::vector<uint32_t> translations;
    unsigned codePage;
  } cases[] = {
      {{0x04B00409}, 1252},              // the stub's own: Unicode strings, no ANSI page
      {{0x03A40409}, 932},               // 932 recorded
      {{0x04E20409}, 1250},
      {{0x03A40409, 0x04B00409}, 932},   // the first translation counts
      {{0x04B00409, 0x03A40409}, 1252},
      {{0x01B50409}, 1252},              // 437 is no ANSI page
      {{}, 1252},
  };
  for (const Case& c : cases) {
    dariza::pack::VersionInfo v;
    v.translations = c.translations;
    const std::vector<uint8_t> bytes = dariza::pack::EncodeVersionInfo(v);
    uint32_t read[4] = {};
    const size_t n = ReadVersionTranslations(bytes.data(), bytes.size(), read, 4);
    ASSERT_EQ(n, c.translations.size());
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(read[i], c.translations[i]);
    EXPECT_EQ(PackageCodePage(read, n), c.codePage);
  }
  // Cut or foreign bytes give no translation.
  dariza::pack::VersionInfo v;
  v.translations = {0x03A40409};
  std::vector<uint8_t> bytes = dariza::pack::EncodeVersionInfo(v);
  uint32_t read[4];
  for (size_t size = 0; size < bytes.size(); size += 7)
    EXPECT_EQ(ReadVersionTranslations(bytes.data(), size, read, 4), 0u) << size;
  bytes[6] = 'X';
  EXPECT_EQ(ReadVersionTranslations(bytes.data(), bytes.size(), read, 4), 0u);
}
