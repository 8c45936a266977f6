// The program file a command line starts: full paths only, a bare name in the
// system folder, the order CreateProcess would try an unquoted path in.
#include <gtest/gtest.h>

#include "core/ProgramPath.h"

using namespace dariza;
using Files = std::vector<std::string>;

TEST(ProgramCandidates, FullPathsInCreateProcessOrder) {
  const std::string sys = "C:\\windows\\system32";
  struct Case {
    const char* cmdline;
    Files files;
  } cases[] = {
      {"\"C:\\Program Files\\Filter\\update.exe\" -C", {"C:\\Program Files\\Filter\\update.exe"}},
      {"\"C:\\windows\\system32\\cacls.exe\" \"C:\\F\" /g \"Everyone\":c /e", {"C:\\windows\\system32\\cacls.exe"}},
      // Unquoted with blanks: each blank may end the program's name.
      {"C:\\Program Files\\Filter\\update.exe -C",
       {"C:\\Program.exe", "C:\\Program Files\\Filter\\update.exe", "C:\\Program Files\\Filter\\update.exe -C"}},
      {"  D:\\tools\\run  -x", {"D:\\tools\\run.exe", "D:\\tools\\run  -x.exe"}},
      {"\\\\server\\share\\cfg.exe", {"\\\\server\\share\\cfg.exe"}},
      // A bare name is the system folder's, never the installer's or the current one.
      {"cmd /c echo", {"C:\\windows\\system32\\cmd.exe"}},
      {"\"regsvr32.exe\" /s x.dll", {"C:\\windows\\system32\\regsvr32.exe"}},
      {"tool.com", {"C:\\windows\\system32\\tool.com"}},
      // Relative paths and drive-relative ones are never searched for.
      {"sub\\update.exe -C", {}},
      {".\\update.exe", {}},
      {"C:update.exe", {}},
      {"\\update.exe", {}},
      {"\"\" -C", {}},
      {"", {}},
      {"   ", {}},
      // An unclosed quote takes the rest of the line.
      {"\"C:\\a b\\x.exe", {"C:\\a b\\x.exe"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramCandidates(c.cmdline, sys), c.files) << c.cmdline;
  // Without a system folder a bare name means nothing.
  EXPECT_EQ(ProgramCandidates("cmd /c echo", ""), Files{});
}
