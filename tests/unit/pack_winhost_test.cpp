// The Windows builder's edges, as rules every host checks (Wine shows
// neither MAX_PATH failures nor console events), and, in the build for
// Windows run under Wine, the long-path form against the real
// GetFullPathNameW; the paths in each host's own form.
#include <gtest/gtest.h>

#include <string>

#include "host/ConsoleEvents.h"
#include "host/FileIo.h"
#include "host/LongPath.h"

#ifdef _WIN32
#include "host/Wide.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#endif

using dariza::pack::ExtendedLengthForm;

// The decision is the full path's length, never the length as given.
TEST(PackWinHost, LongPathFormIsDecidedOnTheFullPath) {
  const std::wstring deep = L"C:\\work\\" + std::wstring(190, L'd') + L"\\setup.exe";  // 209 characters
  const std::wstring share = L"\\\\build\\drop\\" + std::wstring(190, L's');
  struct Case {
    const char* what;
    std::wstring full, want;
  } cases[] = {
      {"a short full path stays as given", L"C:\\work\\out\\setup.exe", L""},
      {"one short of the limit", L"C:\\" + std::wstring(dariza::pack::kLongPathFrom - 4, L'x'), L""},
      {"at the limit", L"C:\\" + std::wstring(dariza::pack::kLongPathFrom - 3, L'x'),
       L"\\\\?\\C:\\" + std::wstring(dariza::pack::kLongPathFrom - 3, L'x')},
      {"a long full path (of a short relative one)", deep, L"\\\\?\\" + deep},
      {"a long UNC path", share, L"\\\\?\\UNC\\build\\drop\\" + std::wstring(190, L's')},
      {"already in the \\\\?\\ form", L"\\\\?\\" + deep, L""},
      {"a device", L"\\\\.\\" + std::wstring(250, L'p'), L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedLengthForm(c.full), c.want) << c.what;
}

// The system ends a console program 5 s after its window closes: the wait
// for the child leaves time to remove the files; Ctrl+C sets no deadline.
TEST(PackWinHost, ConsoleEventsWaitForTheChildWithinTheSystemsDeadline) {
  using dariza::pack::RespondToConsoleEvent;
  for (uint32_t e : {dariza::pack::kConsoleClose, dariza::pack::kLogoff, dariza::pack::kShutdown}) {
    const auto r = RespondToConsoleEvent(e);
    EXPECT_TRUE(r.handled) << e;
    EXPECT_GT(r.childWaitMs, 0u) << e;
    EXPECT_LE(r.childWaitMs, 1000u) << e;
  }
  for (uint32_t e : {dariza::pack::kCtrlC, dariza::pack::kCtrlBreak}) {
    EXPECT_TRUE(RespondToConsoleEvent(e).handled) << e;
    EXPECT_GE(RespondToConsoleEvent(e).childWaitMs, RespondToConsoleEvent(dariza::pack::kConsoleClose).childWaitMs);
  }
  for (uint32_t e : {3u, 4u, 7u, 0x8000u}) EXPECT_FALSE(RespondToConsoleEvent(e).handled) << e;
}

#ifdef _WIN32
// A relative path of a few characters in a deep current folder: the file
// call gets the full path in the "\\?\" form, its ".." resolved (the
// "\\?\" form takes every character literally), and the builder writes
// through it.
TEST(PackWinHost, AShortRelativePathInADeepFolderGetsTheLongForm) {
  packtest::Fixture fx;
  std::string deep = fx.dir.path();
  while (deep.size() < 150) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(packtest::MakeFolder(deep)) << deep;
  }
  ASSERT_TRUE(packtest::MakeFolder(deep + "\\sub"));
  wchar_t saved[MAX_PATH * 2];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH * 2, saved), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(packtest::W(deep).c_str()));
  // A relative name well short of the limit whose full path passes 240.
  const size_t length = deep.size() < 210 ? 240 - deep.size() - 5 : 30;
  const std::string name = "sub\\..\\" + std::string(length, 'n') + ".exe";
  const std::wstring got = dariza::pack::WinPath(name);
  auto r = packtest::Pack(fx.BuildArgs(name));
  SetCurrentDirectoryW(saved);

  const std::wstring full = packtest::W(deep) + L"\\" + std::wstring(length, L'n') + L".exe";
  ASSERT_GE(full.size(), 240u);
  ASSERT_LT(name.size(), 100u);
  EXPECT_EQ(got, L"\\\\?\\" + full);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(GetFileAttributesW((L"\\\\?\\" + full).c_str()), INVALID_FILE_ATTRIBUTES);
}
#endif

// Paths as the builder passes and prints them: the host's own separators,
// "." and empty components gone; on Windows ".." taken out as the system
// takes it out, on POSIX kept (the system resolves it through links).
TEST(PackPaths, PathsInTheHostsOwnNormalForm) {
  using dariza::pack::JoinPath;
  using dariza::pack::NormalPath;
  struct Case {
    std::string given, want;
  } cases[] = {
#ifdef _WIN32
      {"C:\\work\\myproduct\\out/setup.exe", "C:\\work\\myproduct\\out\\setup.exe"},
      {"C:\\work\\demo\\../../dist/OstraRes.dll", "C:\\dist\\OstraRes.dll"},
      {"setupdir/readme.txt", "setupdir\\readme.txt"},
      {"..\\..\\dist\\x.dll", "..\\..\\dist\\x.dll"},
      {"a\\.\\b\\\\c\\", "a\\b\\c\\"},
      {"C:\\..\\x", "C:\\x"},
      {"C:x/y", "C:x\\y"},
      {"\\\\build/drop\\sub\\..\\setup.exe", "\\\\build\\drop\\setup.exe"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"/top/x", "\\top\\x"},
      {".", "."},
#else
      {"/work/myproduct/./out//setup.exe", "/work/myproduct/out/setup.exe"},
      {"/work/demo/../../dist/OstraRes.dll", "/work/demo/../../dist/OstraRes.dll"},
      {"setupdir/readme.txt", "setupdir/readme.txt"},
      {"./out/", "out/"},
      {"//x", "/x"},
      {".", "."},
#endif
  };
  for (const Case& c : cases) EXPECT_EQ(NormalPath(c.given), c.want) << c.given;
#ifdef _WIN32
  EXPECT_EQ(JoinPath("C:\\work\\myproduct", "out/setup.exe"), "C:\\work\\myproduct\\out\\setup.exe");
  EXPECT_EQ(JoinPath("C:\\work\\demo", "../../dist/OstraRes.dll"), "C:\\dist\\OstraRes.dll");
  EXPECT_EQ(JoinPath("C:", "x"), "C:x");
  EXPECT_EQ(JoinPath("C:\\work", "D:\\x"), "D:\\x");
#else
  EXPECT_EQ(JoinPath("/work/myproduct", "out/setup.exe"), "/work/myproduct/out/setup.exe");
  EXPECT_EQ(JoinPath("/work/", "./x"), "/work/x");
  EXPECT_EQ(JoinPath("/work", "/abs/x"), "/abs/x");
#endif
}
