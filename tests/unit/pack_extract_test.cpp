// extract: archive names mapped below the output folder, and names or links
// that would lead outside it refused.
#include <gtest/gtest.h>

#include "skiplist.h"

#include "host/FileIo.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#include "package/Extract.h"

using dariza::pack::MapTargetName;
using packtest::Fixture;
using packtest::Pack;

TEST(PackExtract, MapsNamesBelowTheOutputFolder) {
  struct Case {
    const char* name;
    const char* rel;  // nullptr: refused
  };
  const Case cases[] = {
      {"$setupdir\\a.txt", "setupdir/a.txt"},
      {"$SetupDir\\sub\\b.ini", "setupdir/sub/b.ini"},
      {"$WINDOWS\\ZIZIV.exe", "windows/ZIZIV.exe"},
      {"$windows/x//y\\.\\z", "windows/x/y/z"},
      {"plain.txt", "plain.txt"},
      {"dir\\file", "dir/file"},
      {"$setupdirX\\a", "$setupdirX/a"},  // not the placeholder: an ordinary folder name
      {"$setupdir\\..\\..\\evil", nullptr},
      {"$setupdir\\sub\\..", nullptr},
      {"..\\x", nullptr},
      {"C:\\Windows\\x.exe", nullptr},
      {"$setupdir\\C:\\x", nullptr},
      {"$setupdir\\a:stream", nullptr},
      {"\\server\\share\\x", nullptr},
      {"/etc/passwd", nullptr},
      {"$setupdir\\", nullptr},
  };
  for (const Case& c : cases) {
    std::string why;
    std::string rel = MapTargetName(c.name, why);
    if (c.rel) {
      EXPECT_EQ(why, "") << c.name;
      EXPECT_EQ(rel, c.rel) << c.name;
    } else {
      EXPECT_NE(why, "") << c.name << " was mapped to " << rel;
    }
  }
}

TEST(PackExtract, RefusesAnEscapingNameBeforeWritingAnything) {
  Fixture fx;
  packtest::WriteText(fx.list, "a.txt\t$setupdir\\a.txt\nc.ini\t$setupdir\\..\\..\\c.ini\n");
  const std::string out = fx.dir.File("evil.exe");
  auto args = fx.BuildArgs(out);
  args.push_back("--allow-outside-targets");
  ASSERT_EQ(Pack(args).code, 0);
  const std::string dir = fx.dir.File("x");
  auto r = Pack({"extract", out, "--output", dir});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("slot 1 ('$setupdir\\..\\..\\c.ini'): refused, \"..\" in the path"), std::string::npos) << r.err;
  EXPECT_EQ(dariza::pack::RegularFileSize(dir + "/setupdir/a.txt"), -1);
}

TEST(PackExtract, DoesNotFollowALinkInTheOutputFolder) {
  Fixture fx;
  const std::string out = fx.dir.File("out.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(out)).code, 0);
  const std::string dir = fx.dir.File("x");
  const std::string elsewhere = fx.dir.File("elsewhere");
  ASSERT_TRUE(packtest::MakeFolder(dir));
  ASSERT_TRUE(packtest::MakeFolder(elsewhere));
  if (!packtest::MakeSymlink(elsewhere, dir + "/setupdir", true)) DARIZA_SKIP("this host makes no symbolic links");
  auto r = Pack({"extract", out, "--output", dir});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(dariza::pack::RegularFileSize(elsewhere + "/a.txt"), -1);
  packtest::RemoveEntry(dir + "/setupdir");
  packtest::RemoveFolder(elsewhere);
}
