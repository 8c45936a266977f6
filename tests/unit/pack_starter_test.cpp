// `dariza-pack new` and the folders a build makes: a new product's project
// that builds and verifies as it is, written only into a new or empty
// folder and never through a file it did not create; the missing folders on
// the way to a build's output, made and taken away again when it fails.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>

#include "core/ResRules.h"
#include "host/FileIo.h"
#include "host/NewFiles.h"
#include "host/PackError.h"
#include "pack_fixture.h"
#include "package/LibraryCheck.h"
#include "package/ResourceKeys.h"
#include "starter/Starter.h"

using dariza::pack::ReadFileText;
using packtest::Fixture;
using packtest::Pack;
using packtest::WriteText;

namespace {

const char* const kStarterNames[] = {"setup.project", "files.lst", "resource.txt", "licence.txt", "readme.txt"};

// Every name below `dir` (links not followed) with its content, "<dir>" for a
// folder and "-> target" for a link.
std::map<std::string, std::string> Tree(const std::string& dir, const std::string& rel = "") {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name, path = dir + "/" + name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    lstat(path.c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      out[rel + name] = "<dir>";
      for (auto& [k, v] : Tree(path, rel + name + "/")) out[k] = v;
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
      out[rel + name] = "-> " + std::string(buf, n > 0 ? size_t(n) : 0);
    } else {
      out[rel + name] = ReadFileText(path);
    }
  }
  closedir(d);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(PackStarter, WritesTheProjectIntoANewOrAnEmptyFolder) {
  Fixture fx;
  mkdir(fx.dir.File("empty").c_str(), 0755);
  for (const std::string& folder : {fx.dir.File("a/b/new"), fx.dir.File("empty")}) {
    auto r = Pack({"new", folder});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("dariza-pack build --project " + folder + "/setup.project"), std::string::npos) << r.out;
    std::map<std::string, std::string> expected;
    for (const dariza::pack::StarterFile& f : dariza::pack::StarterFiles()) expected[f.name] = f.bytes;
    EXPECT_EQ(Tree(folder), expected) << folder;
    EXPECT_EQ(expected.size(), std::size(kStarterNames));
    for (const char* name : kStarterNames) EXPECT_TRUE(expected.count(name)) << name;
  }
}

TEST(PackStarter, RefusesAFolderThatHoldsAnythingAndChangesNothing) {
  Fixture fx;
  const std::string base = fx.dir.File("cases");
  mkdir(base.c_str(), 0755);
  auto make = [&](const std::string& name, const std::function<void(const std::string&)>& fill) {
    const std::string path = base + "/" + name;
    fill(path);
    return path;
  };
  struct Case {
    std::string folder;
    std::string message;
  };
  const Case cases[] = {
      {make("one-file",
            [](const std::string& p) {
              mkdir(p.c_str(), 0755);
              WriteText(p + "/resource.txt", "name=Mine\r\n");
            }),
       " is not empty; nothing in it was changed"},
      {make("hidden",
            [](const std::string& p) {
              mkdir(p.c_str(), 0755);
              WriteText(p + "/.keep", "");
            }),
       " is not empty"},
      // A dangling link is something too: the starter would write through it.
      {make("dangling",
            [&](const std::string& p) {
              mkdir(p.c_str(), 0755);
              symlink((base + "/nowhere").c_str(), (p + "/setup.project").c_str());
            }),
       " is not empty"},
      {make("a-file", [](const std::string& p) { WriteText(p, "mine"); }), " is a file, not a folder"},
      {base + "/a-file/x", "a-file is a file, not a folder"},
  };
  const auto before = Tree(base);
  for (const Case& c : cases) {
    auto r = Pack({"new", c.folder});
    EXPECT_EQ(r.code, 1) << c.folder;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Tree(base), before) << c.folder;
  }
  EXPECT_EQ(Pack({"new"}).code, 2);
  EXPECT_EQ(Pack({"new", "a", "b"}).code, 2);
}

TEST(PackStarter, NeverWritesThroughAFileThatAppearsAndTakesItsOwnFilesAway) {
  Fixture fx;
  const std::string target = fx.dir.File("victim.txt");
  WriteText(target, "not yours");
  const std::string folder = fx.dir.File("made/here");
  {
    dariza::pack::NewFolder dir(folder);
    dir.Add("first.txt", "1");
    // A link put in the folder by someone else after it was found empty.
    ASSERT_EQ(symlink(target.c_str(), (folder + "/second.txt").c_str()), 0);
    try {
      dir.Add("second.txt", "2");
      ADD_FAILURE() << "wrote through a link";
    } catch (const dariza::pack::PackError& e) {
      EXPECT_NE(std::string(e.what()).find("second.txt appeared meanwhile; it is left as it is"), std::string::npos)
          << e.what();
    }
    EXPECT_EQ(ReadFileText(folder + "/first.txt"), "1");
  }
  EXPECT_EQ(ReadFileText(target), "not yours");
  // Its own file is gone, the link stays, and so the folder it made stays.
  EXPECT_FALSE(Exists(folder + "/first.txt"));
  EXPECT_TRUE(Exists(folder + "/second.txt"));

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
  const std::string project = folder + "/setup.project";
  WriteText(project, ReadFileText(project) + "stub = " + fx.stub + "\nreference-library = " + fx.ref + "\n");
  auto r = Pack({"build", "--project", project});
  ASSERT_EQ(r.code, 0) << r.err;
  // The quoted output, in the folder the build made.
  const std::string installer = folder + "/out/setup.exe";
  auto v = Pack({"verify", installer});
  EXPECT_EQ(v.code, 0) << v.out;
  EXPECT_EQ(v.out.find("warning"), std::string::npos) << v.out;
  EXPECT_EQ(v.out.substr(v.out.size() - 3), "OK\n") << v.out;
  auto list = Pack({"list", installer});
  EXPECT_NE(list.out.find("$setupdir\\readme.txt"), std::string::npos) << list.out;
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
  EXPECT_EQ(Tree(fx.dir.File("rel")).size(), 3u);  // deep, deep/er, the installer

  // A failed build takes away the folders it made, not those that were there.
  mkdir(fx.dir.File("there").c_str(), 0755);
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
