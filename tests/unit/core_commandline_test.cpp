// The installer's command line: tokenizer and the scan that picks the run mode.
#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "core/ContinuationRules.h"

using namespace dariza;
using Args = std::vector<std::string>;

TEST(TokenizeCommandLine, Cases) {
  struct Case {
    std::string line;
    Args args;
  } cases[] = {
      {"\"C:\\Program Files\\setup.exe\" -s", {"C:\\Program Files\\setup.exe", "-s"}},
      {"setup.exe  -f2\"C:\\my dir\\r.ini\"", {"setup.exe", "-f2C:\\my dir\\r.ini"}},
      {"a\t\x01\x1f b\r\n", {"a", "b"}},       // every code up to 32 separates
      {"a\xA0" "b c", {"a\xA0" "b", "c"}},     // codes of 128 and more do not
      {"a \"\" b", {"a", "b"}},                // a lone pair of quotes is skipped
      {"a \"\"b", {"a", "b"}},                 // ... also ahead of an argument
      {"a \"\"\"b c\"", {"a", "b c"}},         // pair skipped, then a quoted run
      {"x\"y z\"w", {"xy zw"}},                // quotes inside an argument are dropped
      {"a \"b c", {"a", "b c"}},               // an unterminated quote runs to the end
      {"a \"\"", {"a"}},
      {"-reboot \"C:\\Program Files\\Filter\\\"", {"-reboot", "C:\\Program Files\\Filter\\"}},
      {std::string("a b\0c", 5), {"a", "b"}},  // the line ends at a zero byte
      {"", {""}},                              // argument 0 always exists
      {"  \t ", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(TokenizeCommandLine(c.line), c.args) << c.line;
}

TEST(ScanArguments, Table) {
  const std::string tooLong(300, 'x');
  struct Case {
    Args args;
    bool installed;
    RunMode mode;
    std::string resultFile;
    bool dirGiven;
    std::string dir;
  } cases[] = {
      {{"setup.exe"}, false, RunMode::Wizard, "", false, ""},
      {{"setup.exe", "-S"}, false, RunMode::Silent, "", false, ""},
      {{"setup.exe", "-s2"}, false, RunMode::Wizard, "", false, ""},  // "-s" is a whole argument
      {{"setup.exe", "-F2C:\\r.ini"}, false, RunMode::Wizard, "C:\\r.ini", false, ""},
      {{"setup.exe", "-f2"}, false, RunMode::Wizard, "", false, ""},
      {{"setup.exe", "-f2C:\\a.ini", "-f2D:\\b.ini"}, false, RunMode::Wizard, "D:\\b.ini", false, ""},
      {{"setup.exe", "-f2C:\\a.ini", "-f2"}, false, RunMode::Wizard, "", false, ""},  // later overrides
      {{"setup.exe", "-f2" + tooLong}, false, RunMode::Wizard, std::string(255, 'x'), false, ""},
      {{"setup.exe", "PATHD:\\X"}, false, RunMode::Wizard, "", true, "D:\\X"},
      {{"setup.exe", "pathfinder"}, false, RunMode::Wizard, "", true, "finder"},
      {{"setup.exe", "path" + tooLong}, false, RunMode::Wizard, "", true, std::string(255, 'x')},
      {{"setup.exe", "pathD:\\X"}, true, RunMode::Wizard, "", false, ""},  // ignored when installed
      {{"setup.exe", "pathD:\\X", "-s", "-f2C:\\r.ini", "pathE:\\Y"}, false, RunMode::Silent, "C:\\r.ini", true,
       "E:\\Y"},
      {{"setup.exe", "-REBOOT", "D:\\X"}, false, RunMode::Wizard, "", false, ""},
      {{"setup.exe", "-reboot", "D:\\X", "-s"}, false, RunMode::Silent, "", false, ""},
      {{"setup.exe", "-reboot"}, false, RunMode::Wizard, "", false, ""},
      {{"setup.exe", "-reboot", "C:\\Program Files\\Filter\\"}, false, RunMode::Continuation, "", true,
       "C:\\Program Files\\Filter\\"},
      // Continuation examines nothing else: the folder is taken verbatim even
      // when it looks like another switch, and an installation changes nothing.
      {{"setup.exe", "-reboot", "-s"}, true, RunMode::Continuation, "", true, "-s"},
      {{"setup.exe", "-reboot", "-f2C:\\r.ini"}, false, RunMode::Continuation, "", true, "-f2C:\\r.ini"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    const ArgumentScan s = ScanArguments(c.args, c.installed);
    EXPECT_EQ(s.mode, c.mode) << shown;
    EXPECT_EQ(s.silent, c.mode == RunMode::Silent) << shown;
    EXPECT_EQ(s.resultFilePath, c.resultFile) << shown;
    EXPECT_EQ(s.setupDirGiven, c.dirGiven) << shown;
    EXPECT_EQ(s.setupDir, c.dir) << shown;
  }
}

TEST(ScanArguments, StoredContinuationCommandReadsBackAsContinuation) {
  for (const std::string dir : {"C:\\Program Files\\Filter", "C:\\Program Files\\Filter\\", "D:\\X"}) {
    const ArgumentScan s = ScanArguments(TokenizeCommandLine(ContinuationCommand("C:\\windows\\temp", dir)), false);
    EXPECT_EQ(s.mode, RunMode::Continuation) << dir;
    EXPECT_EQ(s.setupDir, dir);
  }
}
