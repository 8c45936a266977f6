// Windows path rules: separators and parent folders, the installation-path
// check, absolute folders, and the file names Windows cannot create.
#include <gtest/gtest.h>

#include "core/WinPath.h"

using namespace dariza;

TEST(WinPath, AbsoluteFoldersAreDrivePathsAndUncPaths) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"C:\\Program Files\\Filter", true},
      {"d:\\", true},
      {"\\\\server\\share\\Filter", true},
      {"\\\\server\\share", true},
      {"", false},
      {"C:", false},          // the current folder of drive C
      {"C:Filter", false},    // relative to it
      {"\\Filter", false},    // the root of the current drive
      {"Filter", false},      // the current folder
      {"1:\\x", false},       // no drive letter
      {"\\\\server", false},  // no share
      {"\\\\server\\", false},
      {"\\\\\\share", false},   // no server
      {"\\\\.\\C:\\x", false},  // device namespace
      {"\\\\?\\C:\\x", false},
      {"/usr/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAbsoluteWinPath(c.path), c.absolute) << c.path;
}

TEST(WinPath, InstallFolderFaultNamesTheFolder) {
  EXPECT_EQ(InstallFolderFault("C:\\Program Files\\Filter"), "");
  EXPECT_EQ(InstallFolderFault("\\\\srv\\apps\\Filter"), "");
  EXPECT_EQ(InstallFolderFault(""), "The installation folder is not set");
  EXPECT_EQ(InstallFolderFault("\\Filter"), "The installation folder is not an absolute path: \\Filter");
  EXPECT_EQ(InstallFolderFault("finder"), "The installation folder is not an absolute path: finder");
}

TEST(WinPath, FileNamesWindowsCannotCreate) {
  struct Case {
    std::string name;
    const char* fault;  // a part of the reason; nullptr: acceptable
  } cases[] = {
      {"OstraSvr.exe", nullptr},
      {"Run Filter.lnk", nullptr},
      {".hidden", nullptr},
      {"CONSOLE.txt", nullptr},  // only the whole base name is reserved
      {"COM10", nullptr},
      {"LPT", nullptr},
      {"caf\xE9 \x80.txt", nullptr},
      {"", "empty file name"},
      {"a\tb", "control character 0x09"},
      {std::string("a\x1F", 2), "control character 0x1F"},
      {"a<b", "holds '<'"},
      {"a>b", "holds '>'"},
      {"a:b", "holds ':'"},
      {"a\"b", "holds '\"'"},
      {"a/b", "holds '/'"},
      {"a\\b", "holds '\\'"},
      {"a|b", "holds '|'"},
      {"a?b", "holds '?'"},
      {"a*b", "holds '*'"},
      {"readme.", "ends with a dot"},
      {"readme ", "ends with a blank"},
      {"..", "ends with a dot"},
      {"CON", "reserved device name CON"},
      {"prn", "reserved device name prn"},
      {"Aux.txt", "reserved device name Aux"},
      {"nul.tar.gz", "reserved device name nul"},
      {"NUL .txt", "reserved device name NUL"},
      {"COM1", "reserved device name COM1"},
      {"com9.log", "reserved device name com9"},
      {"LPT5", "reserved device name LPT5"},
      {"COM0", "reserved device name COM0"},
      {"LPT\xB9", "reserved device name LPT"},  // superscript one
      {"com\xB2.dat", "reserved device name com"},
  };
  for (const Case& c : cases) {
    const std::string why = WinFileNameFault(c.name);
    if (!c.fault)
      EXPECT_EQ(why, "") << c.name;
    else
      EXPECT_NE(why.find(c.fault), std::string::npos) << c.name << ": " << why;
  }
}

TEST(HasInvalidPathChar, EightForbiddenCharacters) {
  for (char c : std::string("/:*?\"<>|")) EXPECT_TRUE(HasInvalidPathChar(std::string("ab") + c + "cd")) << c;
  EXPECT_FALSE(HasInvalidPathChar("Program Files\\Filter.1 (x86)"));
}

TEST(IsBadInstallPath, Cases) {
  const std::string longTail(255, 'a');
  struct Case {
    std::string path;
    bool bad;
  } cases[] = {
      {"C:\\Program Files\\Filter", false},
      {"C:", false},                     // a drive letter with its colon alone
      {"1:\\x", false},                  // the first character is not examined
      {"C:\\Program Files\\Fil|ter", true},
      {"C:\\Program Files\\Fil?ter", true},
      {"C:\\Program Files\\D:\\Filter", true},  // a second ':'
      {"C:\\Program Files\\\\Filter", true},     // doubled backslash
      {"\\\\server\\share", true},               // network path
      {"Program Files\\Filter", true},           // relative
      {"C", true},
      {"", true},
      {"C:" + longTail.substr(1) + "|", true},  // the 257th character is examined
      {"C:" + longTail + "|", false},           // the 258th is not
      {"C:" + longTail + "\\\\", true},         // the doubled backslash counts anywhere
  };
  for (const Case& c : cases) EXPECT_EQ(IsBadInstallPath(c.path), c.bad) << c.path;
}

TEST(PathParts, FolderPartAndTrailingBackslash) {
  EXPECT_EQ(ExtractFilePath("$setupdir\\a.ini"), "$setupdir\\");
  EXPECT_EQ(ExtractFilePath("C:x.exe"), "C:");
  EXPECT_EQ(ExtractFilePath("a\\b:c"), "a\\b:");
  EXPECT_EQ(ExtractFilePath("bare.exe"), "");
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\F\\\\"), "C:\\F\\");  // only one is dropped
  EXPECT_EQ(ExcludeTrailingBackslash("C:\\F"), "C:\\F");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\F"), "C:\\F\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\F\\"), "C:\\F\\");
}
