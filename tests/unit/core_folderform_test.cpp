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
  for (const Case& c : cases) EXPECT_EQ(FullPathRequest(c.folder), c.request) << c.folder;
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
  for (const Case& c : cases) EXPECT_EQ(AcceptFullPath(c.request, c.full), c.taken) << c.request << " " << c.full;
}
