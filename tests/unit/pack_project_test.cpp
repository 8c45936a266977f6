// Project files: the same build as the command line, relative paths, and
// rejections with line numbers.
#include <gtest/gtest.h>

#include "cli/Project.h"
#include "host/FileIo.h"
#include "host/PackError.h"
#include "pack_fixture.h"

using packtest::Fixture;
using packtest::Pack;

TEST(PackProject, BuildsTheSameBytesAsTheCommandLine) {
  Fixture fx;
  const std::string direct = fx.dir.File("direct.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(direct)).code, 0);
  const std::string project = fx.dir.File("demo.project");
  packtest::WriteText(project,
                      "# demo installer\n"
                      "stub = setup.exe\n"
                      "files = files.txt\n"
                      "resource-text = res.txt\n"
                      "  image = setup1.bmp=setup1.bmp  \n"
                      "image = SETUP2.bmp=setup2.bmp\n"
                      "reference-library = OstraRes.dll\n"
                      "; licence shown by the wizard\n"
                      "licence = licence.txt\n"
                      "unsigned-tail = yes\n"
                      "output = from-project.exe\n");
  auto r = Pack({"build", "--project", project});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dariza::pack::ReadFileBytes(fx.dir.File("from-project.exe")), dariza::pack::ReadFileBytes(direct));
}

TEST(PackProject, ResolvesPathsAgainstTheProjectFolder) {
  dariza::pack::Project p = dariza::pack::ParseProject(
      "stub = ../dist/setup.exe\nfiles = /abs/files.txt\nimage = a.bmp = img/a.bmp\nsign-pass-env = SIGN_PW\n", "p.ini",
      "/work/proj");
  EXPECT_EQ(p.build.stub, "/work/proj/../dist/setup.exe");
  EXPECT_EQ(p.build.fileList, "/abs/files.txt");
  ASSERT_EQ(p.build.images.size(), 1u);
  EXPECT_EQ(p.build.images[0].name, "a.bmp");
  EXPECT_EQ(p.build.images[0].path, "/work/proj/img/a.bmp");
  EXPECT_EQ(p.sign.passEnv, "SIGN_PW");
}

TEST(PackProject, RejectsMalformedLinesWithTheirNumbers) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"stub = a\npassword = hunter2\n", "p.ini:2: unknown key 'password'"},
      {"stub = a\n\nstub = b\n", "p.ini:3: 'stub' given twice"},
      {"# c\nstub a\n", "p.ini:2: expected \"key = value\""},
      {"unsigned-tail = maybe\n", "p.ini:1: unsigned-tail takes yes or no"},
      {"output =\n", "p.ini:1: empty value for 'output'"},
  };
  for (const Case& c : cases) {
    try {
      dariza::pack::ParseProject(c.text, "p.ini", ".");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const dariza::pack::PackError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
  Fixture fx;
  auto r = Pack({"build", "--project", fx.list, "--output", "x"});
  EXPECT_EQ(r.code, 2);
}
