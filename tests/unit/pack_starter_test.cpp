// `dariza-pack new` and the folders a build makes: a new product's project
// that builds and verifies as it is, written only into a new or empty
// folder and never through a file it did not create; the missing folders on
// the way to a build's output, made and taken away again when it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/ResRules.h"
#include "host/FileIo.h"
#include "host/NewFiles.h"
#include "host/PackError.h"
#include "pack_fixture.h"
#include "pack_host_fixture.h"
#include "package/LibraryCheck.h"
#include "package/ResourceKeys.h"
#include "pe/StubFace.h"
#include "starter/Starter.h"

using dariza::pack::ReadFileText;
using packtest::Fixture;
using packtest::Pack;
using packtest::WriteText;

namespace {

const char* const kStarterNames[] = {"setup.project", "files.lst", "resource.txt", "licence.txt", "readme.txt"};

// The files of a folder that holds only files, by name, with their content.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& entry : packtest::Take(dir))
    out[entry.first] = dariza::pack::ReadFileText(dariza::pack::JoinPath(dir, entry.first));
  return out;
}

bool Exists(const std::string& path) { return dariza::pack::ExaminePath(path).exists; }

}  // namespace

TEST(PackStarter, WritesTheProjectIntoANewOrAnEmptyFolder) {
  Fixture fx;
  ASSERT_TRUE(packtest::MakeFolder(fx.dir.File("empty")));
  for (const std::string& folder : {fx.dir.File("a/b/new"), fx.dir.File("empty")}) {
    auto r = Pack({"new", folder});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("dariza-pack build --project " + dariza::pack::JoinPath(folder, "setup.project")),
              std::string::npos)
        << r.out;
    std::map<std::string, std::string> expected;
    for (const dariza::pack::StarterFile& f : dariza::pack::StarterFiles()) expected[f.name] = f.bytes;
    EXPECT_EQ(Files(folder), expected) << folder;
    EXPECT_EQ(expected.size(), std::size(kStarterNames));
    for (const char* name : kStarterNames) EXPECT_TRUE(expected.count(name)) << name;
  }
}

TEST(PackStarter, RefusesAFolderThatHoldsAnythingAndChangesNothing) {
  Fixture fx;
  const std::string base = fx.dir.File("cases");
  ASSERT_TRUE(packtest::MakeFolder(base));
  auto at = [&](const std::string& name) { return dariza::pack::JoinPath(base, name); };
  ASSERT_TRUE(packtest::MakeFolder(at("one-file")));
  WriteText(at("one-file/resource.txt"), "name=Mine\r\n");
  ASSERT_TRUE(packtest::MakeFolder(at("hidden")));
  WriteText(at("hidden/.keep"), "");
  WriteText(at("a-file"), "mine");
  struct Case {
    std::string folder;
    std::string message;
  };
  std::vector<Case> cases = {
      {at("one-file"), " is not empty; nothing in it was changed"},
      {at("hidden"), " is not empty"},
      {at("a-file"), " is a file, not a folder"},
      {at("a-file/x"), "a-file is a file, not a folder"},
  };
  // A dangling link is something too: the starter would write through it.
  ASSERT_TRUE(packtest::MakeFolder(at("dangling")));
  if (packtest::MakeSymlink(at("nowhere"), at("dangling/setup.project")))
    cases.push_back({at("dangling"), " is not empty"});
  const packtest::Snapshot before = packtest::Take(base);
  for (const Case& c : cases) {
    auto r = Pack({"new", c.folder});
    EXPECT_EQ(r.code, 1) << c.folder;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(packtest::Diff(before, packtest::Take(base)), "") << c.folder;
  }
  EXPECT_EQ(Pack({"new"}).code, 2);
  EXPECT_EQ(Pack({"new", "a", "b"}).code, 2);
}

TEST(PackStarter, NeverWritesThroughAFileThatAppearsAndTakesItsOwnFilesAway) {
  Fixture fx;
  const std::string folder = fx.dir.File("made/here");
  const std::string first = dariza::pack::JoinPath(folder, "first.txt");
  const std::string second = dariza::pack::JoinPath(folder, "second.txt");
  const std::string target = fx.dir.File("victim.txt");
  WriteText(target, "not yours");
  {
    dariza::pack::NewFolder dir(folder);
    dir.Add("first.txt", "1");
    // A file put in the folder by someone else after it was found empty; a
    // link to another file where the host makes one.
    if (!packtest::MakeSymlink(target, second)) WriteText(second, "theirs");
    try {
      dir.Add("second.txt", "2");
      ADD_FAILURE() << "wrote through what was there";
    } catch (const dariza::pack::PackError& e) {
      EXPECT_NE(std::string(e.what()).find("second.txt appeared meanwhile; it is left as it is"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadFileText(first), "1");
  }
  EXPECT_EQ(ReadFileText(target), "not yours");
  EXPECT_NE(ReadFileText(second), "2");
  // Its own file is gone; what someone else put there stays, and so does the
  // folder around it.
  EXPECT_FALSE(Exists(first));
  EXPECT_TRUE(Exists(second));

  // Nothing kept: the folders it made go too.
  {
    dariza::pack::NewFolder dir(fx.dir.File("gone/too"));
    dir.Add("a.txt", "a");
  }
  EXPECT_FALSE(Exists(fx.dir.File("gone")));
}

TEST(PackStarter, TheProjectBuildsAndVerifiesWithoutAWarning) {
  Fixture fx;
  const std::string folder = fx.dir.File("product");
  ASSERT_EQ(Pack({"new", folder}).code, 0);
  // The test's stub and library in place of those of a release folder.
  const std::string project = dariza::pack::JoinPath(folder, "setup.project");
  WriteText(project, ReadFileText(project) + "stub = " + fx.stub + "\nreference-library = " + fx.ref + "\n");
  auto r = Pack({"build", "--project", project});
  ASSERT_EQ(r.code, 0) << r.err;
  // The quoted output, in the folder the build made.
  const std::string installer = dariza::pack::JoinPath(folder, "out/setup.exe");
  auto v = Pack({"verify", installer});
  EXPECT_EQ(v.code, 0) << v.out;
  EXPECT_EQ(v.out.find("warning"), std::string::npos) << v.out;
  EXPECT_EQ(v.out.substr(v.out.size() - 3), "OK\n") << v.out;
  auto list = Pack({"list", installer});
  EXPECT_NE(list.out.find("$setupdir\\readme.txt"), std::string::npos) << list.out;
  // The administrator prompt names the product, not the stub's "Setup".
  EXPECT_EQ(dariza::pack::NeutralFaceFields(dariza::pack::ReadFileBytes(installer)), std::vector<std::string>{});
  EXPECT_NE(list.out.find("My Product Setup"), std::string::npos) << list.out;
}

TEST(PackStarter, TheResourceTextHasEveryKeyWithItsNote) {
  const std::string text = dariza::pack::StarterResourceText();
  EXPECT_EQ(dariza::pack::CheckResourceText(text).why, "");
  const std::vector<std::string> lines = dariza::SplitLines(text);
  for (const dariza::pack::ResourceKey& k : dariza::pack::ResourceKeys()) {
    const std::string line = dariza::pack::LineKey(k) + "=" + k.text;
    size_t i = 0;
    while (i < lines.size() && lines[i] != line) ++i;
    ASSERT_LT(i, lines.size()) << line;
    EXPECT_EQ(dariza::FindResValue(lines, dariza::pack::LineKey(k)), k.text) << line;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(lines[i - 1].rfind("; ", 0), 0u) << "no note above " << line;
    EXPECT_NE(lines[i - 1].find(k.meaning), std::string::npos) << lines[i - 1];
  }
  // Caption lines ahead of every section; the shortcut section holds only its link.
  EXPECT_EQ(dariza::CaptionLinesFor(lines, "setup").size(),
            size_t(std::count_if(dariza::pack::ResourceKeys().begin(), dariza::pack::ResourceKeys().end(),
                                 [](const auto& k) { return k.kind == dariza::pack::KeyKind::kCaption; })));
  EXPECT_EQ(dariza::SectionLines(lines, "shortcut"),
            std::vector<std::string>{"$group\\$name Read Me=$setupdir\\readme.txt"});
  // With a licence, and with the password page turned on, nothing lacks either.
  std::string withPassword = text;
  dariza::ReplaceAll(withPassword, "\r\ninitpwd=0\r\n", "\r\ninitpwd=1\r\n");
  ASSERT_NE(withPassword, text);
  EXPECT_EQ(dariza::pack::MissingTextWarnings(withPassword, {true}), std::vector<std::string>{});
}

TEST(PackBuildOutput, MakesTheOutputsMissingFoldersAndOnlyThose) {
  Fixture fx;
  const std::string out = fx.dir.File("rel/deep/er/setup.exe");
  auto r = Pack(fx.BuildArgs(out));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Pack({"verify", out}).code, 0);
  EXPECT_EQ(packtest::Take(fx.dir.File("rel")).size(), 3u);  // deep, deep/er, the installer

  // A failed build takes away the folders it made, not those that were there.
  ASSERT_TRUE(packtest::MakeFolder(fx.dir.File("there")));
  WriteText(fx.list, "missing.bin\t$setupdir\\m.bin\n");
  r = Pack(fx.BuildArgs(fx.dir.File("there/new/er/setup.exe")));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("source file not found"), std::string::npos) << r.err;
  EXPECT_TRUE(Exists(fx.dir.File("there")));
  EXPECT_FALSE(Exists(fx.dir.File("there/new")));

  // A part of the way that is a file is refused before anything is made.
  WriteText(fx.dir.File("plain"), "x");
  r = Pack(fx.BuildArgs(fx.dir.File("plain/sub/setup.exe")));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("plain is a file, not a folder"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileText(fx.dir.File("plain")), "x");
}
