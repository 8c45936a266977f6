// The installation folder's normal form: which texts are resolved to a full
// path, with what, and which full path is taken back.
#include <gtest/gtest.h>

#include "core/FolderForm.h"

using namespace dariza;

TEST(FolderForm, WhatIsResolvedAndWithWhat) {
  struct Case {
    const char* folder;
    const char* request;  // "": kept as given
  } cases[] = {
      {"C:\\Program Files\\Filter", "C:\\Program Files\\Filter"},
      {"C:\\Programs/Filter", "C:\\Programs\\Filter"},
      {"C:/Programs/Filter/", "C:\\Programs\\Filter\\"},
      {"c:\\Tools\\..\\Filter\\.", "c:\\Tools\\..\\Filter\\."},
      {"//server/share/dir", "\\\\server\\share\\dir"},
      {"\\\\server\\share", "\\\\server\\share"},
      // Not absolute, with or without the slashes: kept, and refused later.
      {"", ""},
      {"tools\\filter", ""},
      {"tools/filter", ""},
      {"/Programs/Filter", ""},   // the root of the current drive
      {"\\Programs\\Filter", ""},
      {"C:Filter", ""},           // the current folder of drive C
      {"C:", ""},
      {"1:\\Filter", ""},
      {"\\\\.\\C:\\Filter", ""},  // device namespaces
      {"//?/C:/Filter", ""},
      {"\\\\server", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPathRequest(c.folder, CodePage()), c.request) << c.folder;
}

// A server name whose last character ends in 0x5C: in 932 the byte is that
// character's second, so the name is followed by its one separator; read
// byte by byte, the 0x5C would end the server name and leave the share's
// name empty.
TEST(FolderForm, UncServerNamesAreReadInTheCodePage) {
  const CodePage sjis = KnownCodePage(932);
  const std::string server = "\\\\\x83\x5C\\share";  // "\\", 0x83 0x5C, "\share"
  EXPECT_EQ(FullPathRequest(server, sjis), server);
  EXPECT_EQ(FullPathRequest("//\x83\x5C/share", sjis), server);
  EXPECT_EQ(FullPathRequest(server, CodePage()), "");
  EXPECT_TRUE(AcceptFullPath(server + "\\x\\..", server + "\\", sjis));
  EXPECT_FALSE(AcceptFullPath(server + "\\x\\..", server + "\\", CodePage()));
  // A drive path's letter is never a lead byte.
  EXPECT_EQ(FullPathRequest("C:/\x83\x5C/x", sjis), "C:\\\x83\x5C\\x");
}

TEST(FolderForm, WhichFullPathIsTaken) {
  struct Case {
    const char* request;
    const char* full;
    bool taken;
  } cases[] = {
      {"C:\\Tools\\..\\Filter", "C:\\Filter", true},
      {"C:\\Filter\\.", "C:\\Filter", true},
      {"c:\\filter", "C:\\filter", true},
      {"C:\\a\\..\\..", "C:\\", true},
      {"\\\\server\\share\\x\\..", "\\\\server\\share\\", true},
      {"C:\\Filter", "D:\\Filter", false},
      {"C:\\Filter", "\\\\server\\share\\Filter", false},
      {"\\\\server\\share\\x", "C:\\x", false},
      {"C:\\Filter", "C:/Filter", false},
      {"C:\\Filter", "Filter", false},
      {"C:\\Filter", "", false},
      {"Filter", "C:\\work\\Filter", false},  // a relative request is never resolved
  };
  for (const Case& c : cases) EXPECT_EQ(AcceptFullPath(c.request, c.full, CodePage()), c.taken) << c.request << " " << c.full;
}
