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
      "stub = ../dist/setup.exe\nfiles = /abs/files.txt\nimage = a.bmp = img/a.bmp\nsign-pass-env = SIGN_PW\n"
      "sign-timestamp = http://tsa.example/rfc3161\nsign-timestamp = http://backup.example/\n"
      "sign-timestamp-ca = tsa-root.pem\n"
      "sign-cert-sha1 = 5a 3f 00 c1 9b 2e 44 d0 11 aa 7b 6c 80 ee 19 f4 c2 3d 90 07\nsign-cert-subject = Lantern Works\n"
      "sign-cert-store = CodeSigning\nsign-machine-store = yes\n",
      "p.ini", "/work/proj");
  EXPECT_EQ(p.build.stub, dariza::pack::NormalPath("/work/proj/../dist/setup.exe"));
  EXPECT_EQ(p.build.fileList, dariza::pack::NormalPath("/abs/files.txt"));
  ASSERT_EQ(p.build.images.size(), 1u);
  EXPECT_EQ(p.build.images[0].name, "a.bmp");
  EXPECT_EQ(p.build.images[0].path, dariza::pack::NormalPath("/work/proj/img/a.bmp"));
  EXPECT_EQ(p.sign.passEnv, "SIGN_PW");
  // Authorities are addresses, kept as written and in their order; the
  // timestamp's trust anchor is a path.
  EXPECT_EQ(p.sign.timestampUrls, (std::vector<std::string>{"http://tsa.example/rfc3161", "http://backup.example/"}));
  EXPECT_EQ(p.sign.timestampCa, dariza::pack::NormalPath("/work/proj/tsa-root.pem"));
  // The certificate store's selection is names, not paths.
  EXPECT_EQ(p.sign.certSha1, "5a 3f 00 c1 9b 2e 44 d0 11 aa 7b 6c 80 ee 19 f4 c2 3d 90 07");
  EXPECT_EQ(p.sign.certSubject, "Lantern Works");
  EXPECT_EQ(p.sign.certStore, "CodeSigning");
  EXPECT_TRUE(p.sign.machineStore);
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
      {"sign-machine-store = local\n", "p.ini:1: sign-machine-store takes yes or no"},
      {"output =\n", "p.ini:1: empty value for 'output'"},
      // Quotes it cannot read.
      {"# c\noutput = \"out/q.exe\n", "p.ini:2: the value begins with \" but has no closing \""},
      {"output = 'out/q.exe\n", "p.ini:1: the value begins with ' but has no closing '"},
      {"output = \"a\" \"b\"\n", "p.ini:1: text after the closing quote: ' \"b\"'"},
      {"output = \"a\"b\n", "p.ini:1: text after the closing quote: 'b'"},
      {"output = \"\"\n", "p.ini:1: empty value for 'output'"},
      {"image = \"a.bmp = b.bmp\n", "p.ini:1: the name begins with \" but has no closing \""},
      {"image = \"a.bmp\" b.bmp\n", "p.ini:1: image wants NAME = FILE"},
      {"image = a.bmp = \"b.bmp\n", "p.ini:1: the value begins with \" but has no closing \""},
      {"image = a.bmp = ''\n", "p.ini:1: image wants NAME = FILE"},
      {"version-info = ProductName = \"Lantern\" Guard\n", "p.ini:1: text after the closing quote: ' Guard'"},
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

TEST(PackProject, TakesQuotedValuesAsTheUserMeansThem) {
  struct Case {
    std::string line;
    std::string output;  // the output's path below the project's folder
  };
  const Case cases[] = {
      {"output = \"out/q.exe\"", "out/q.exe"},
      {"output = 'out/q.exe'", "out/q.exe"},
      {"output =   \" spaced name.exe \"  ", " spaced name.exe "},
      // Nothing is an escape; each kind of quote holds the other.
      {"output = \"a\\\\b\\\"", "a\\\\b\\"},
      {"output = 'say \"hi\".exe'", "say \"hi\".exe"},
      {"output = \"it's.exe\"", "it's.exe"},
      // Only a leading quote quotes: inner quotes of a plain value stay.
      {"output = it's \"here\".exe", "it's \"here\".exe"},
      {"output = out/q.exe", "out/q.exe"},
  };
  for (const Case& c : cases) {
    dariza::pack::Project p = dariza::pack::ParseProject(c.line + "\n", "p.ini", "/proj");
    // The path as this host spells it (on Windows with its own separator).
    EXPECT_EQ(p.build.output, dariza::pack::NormalPath("/proj/" + c.output)) << c.line;
  }

  dariza::pack::Project p = dariza::pack::ParseProject(
      "image = \"setup1.bmp\" = 'img/a b.bmp'\n"
      "image = setup2.bmp = \"img/c.bmp\"\n"
      "version-info = ProductName = \"Lantern Guard\"\n"
      "version-info = LegalCopyright = (c) 2024 \"Lantern\" Works\n"
      "sign-pass-env = \"SIGN_PW\"\n"
      "unsigned-tail = 'yes'\n",
      "p.ini", "/proj");
  ASSERT_EQ(p.build.images.size(), 2u);
  EXPECT_EQ(p.build.images[0].name, "setup1.bmp");
  EXPECT_EQ(p.build.images[0].path, dariza::pack::NormalPath("/proj/img/a b.bmp"));
  EXPECT_EQ(p.build.images[1].name, "setup2.bmp");
  EXPECT_EQ(p.build.images[1].path, dariza::pack::NormalPath("/proj/img/c.bmp"));
  ASSERT_EQ(p.build.face.versionInfo.size(), 2u);
  EXPECT_EQ(p.build.face.versionInfo[0].value, "Lantern Guard");
  EXPECT_EQ(p.build.face.versionInfo[1].value, "(c) 2024 \"Lantern\" Works");
  EXPECT_EQ(p.sign.passEnv, "SIGN_PW");
  EXPECT_TRUE(p.build.unsignedTail);
}
