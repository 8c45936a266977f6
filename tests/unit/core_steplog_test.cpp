// The step log's portable rules: the "-log" argument, the command line as
// logged, the line and section formats, the bound on the working folder's
// log, error texts and the paths "-log" may name.
#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "core/StepLogRules.h"

using namespace dariza;
using Args = std::vector<std::string>;

TEST(LogArgument, ScanTable) {
  const std::string tooLong(300, 'x');
  struct Case {
    Args args;
    RunMode mode;
    std::string log;
    std::string resultFile;
  } cases[] = {
      {{"setup.exe", "-logC:\\deploy\\filter.log"}, RunMode::Wizard, "C:\\deploy\\filter.log", ""},
      {{"setup.exe", "-LOGC:\\a.log", "-s"}, RunMode::Silent, "C:\\a.log", ""},
      {{"setup.exe", "-log"}, RunMode::Wizard, "", ""},  // nothing after it: no file
      {{"setup.exe", "-logC:\\a.log", "-logD:\\b.log"}, RunMode::Wizard, "D:\\b.log", ""},
      {{"setup.exe", "-logC:\\a.log", "-log"}, RunMode::Wizard, "", ""},  // the last one wins
      {{"setup.exe", "-log" + tooLong}, RunMode::Wizard, std::string(255, 'x'), ""},
      {{"setup.exe", "-lo", "log", "x-logC:\\a"}, RunMode::Wizard, "", ""},  // only a leading "-log" counts
      {{"setup.exe", "-logger"}, RunMode::Wizard, "ger", ""},                // no separator, as for "-f2"
      // The other arguments are scanned as before, beside it.
      {{"setup.exe", "-f2C:\\r.ini", "-logC:\\a.log", "-S"}, RunMode::Silent, "C:\\a.log", "C:\\r.ini"},
      {{"setup.exe", "-reboot", "D:\\X", "-logC:\\a.log"}, RunMode::Wizard, "C:\\a.log", ""},
      // A continuation is exactly two arguments: nothing else is read.
      {{"setup.exe", "-reboot", "-logC:\\a.log"}, RunMode::Continuation, "", ""},
  };
  for (const Case& c : cases) {
    const ArgumentScan s = ScanArguments(c.args, false);
    EXPECT_EQ(s.mode, c.mode) << c.args.back();
    EXPECT_EQ(s.logFilePath, c.log) << c.args.back();
    EXPECT_EQ(s.resultFilePath, c.resultFile) << c.args.back();
  }
  // "-log" does not reach the folder arguments, installed or not.
  const ArgumentScan s = ScanArguments({"setup.exe", "-logpathD:\\X"}, false);
  EXPECT_FALSE(s.setupDirGiven);
  EXPECT_EQ(s.logFilePath, "pathD:\\X");
}

TEST(CommandLineForLog, KnownArgumentsAsGivenOthersByLength) {
  struct Case {
    Args args;
    std::string logged;
  } cases[] = {
      {{"C:\\Users\\a b\\setup.exe", "-S", "-f2C:\\r.ini", "pathD:\\X", "-logC:\\deploy\\f.log"},
       "\"C:\\Users\\a b\\setup.exe\" -S -f2C:\\r.ini pathD:\\X -logC:\\deploy\\f.log"},
      {{"setup.exe", "/password=hunter2", "-s", "--"},
       "setup.exe <ignored argument, 17 characters> -s <ignored argument, 2 characters>"},
      {{"dariza.exe", "-reboot", "C:\\Program Files\\Filter\\"}, "dariza.exe -reboot \"C:\\Program Files\\Filter\\\""},
      // Three arguments are no continuation: "-reboot" is then unknown.
      {{"dariza.exe", "-reboot", "D:\\X", "-s"},
       "dariza.exe <ignored argument, 7 characters> <ignored argument, 4 characters> -s"},
      {{"setup.exe", "-f2C:\\my dir\\r.ini"}, "setup.exe \"-f2C:\\my dir\\r.ini\""},
      {{""}, "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineForLog(c.args), c.logged);
}

TEST(FormatLogLine, TimeColumnAndOneLine) {
  EXPECT_EQ(FormatLogLine(0, "start"), "      0  start\r\n");
  EXPECT_EQ(FormatLogLine(1234567, "x"), "1234567  x\r\n");
  EXPECT_EQ(FormatLogLine(123456789, "wide"), "123456789  wide\r\n");
  // A text cannot break the line, so it can never start a section of its own.
  EXPECT_EQ(FormatLogLine(5, "a\r\n==== forged\tb\x7f  \r\n"), "      5  a  ==== forged b\r\n");
  EXPECT_EQ(FormatLogLine(5, ""), "      5  \r\n");
}

TEST(FormatSectionHeader, DateTimeAndProcess) {
  LogClock t;
  t.year = 2025, t.month = 1, t.day = 3, t.hour = 4, t.minute = 5, t.second = 6;
  const std::string h = FormatSectionHeader(t, 4321);
  EXPECT_EQ(h, "==== setup run 2025-01-03 04:05:06 (local time), process 4321 ====\r\n");
  EXPECT_EQ(h.rfind(kSectionMark, 0), 0u);
}

TEST(KeepLastSections, BoundAndCuts) {
  auto section = [](int i) {
    LogClock t;
    t.year = 2025, t.month = 1, t.day = i;
    return FormatSectionHeader(t, static_cast<uint32_t>(i)) + FormatLogLine(1, "run " + std::to_string(i)) +
           FormatLogLine(2, "exit code 0");
  };
  std::string all;
  for (int i = 1; i <= 12; ++i) all += section(i);

  std::string last3 = section(10) + section(11) + section(12);
  EXPECT_EQ(KeepLastSections(all, 3), last3);
  EXPECT_EQ(KeepLastSections(all, 12), all);
  EXPECT_EQ(KeepLastSections(all, 50), all);
  EXPECT_EQ(KeepLastSections(all, 1), section(12));
  EXPECT_EQ(KeepLastSections(all, 0), "");
  EXPECT_EQ(KeepLastSections("", 5), "");
  // Bytes before the first header (a damaged start) are dropped.
  EXPECT_EQ(KeepLastSections("garbage\r\nmore ==== \r\n" + section(1), 5), section(1));
  EXPECT_EQ(KeepLastSections("no header at all\r\n", 5), "");
  // A mark inside a line is no header.
  EXPECT_EQ(KeepLastSections(section(1) + "  7  x ==== y\r\n", 1), section(1) + "  7  x ==== y\r\n");
  // A killed run's unfinished last line is closed, so the next header starts a line.
  EXPECT_EQ(KeepLastSections(section(1) + "  9  half", 1), section(1) + "  9  half\r\n");
  // The working folder's bound: the kept old sections and the new one.
  EXPECT_EQ(KeepLastSections(all, kKeptSections - 1).size() + section(13).size(),
            KeepLastSections(all + section(13), kKeptSections).size());
}

TEST(FormatErrorCode, NumbersAndTexts) {
  EXPECT_EQ(FormatErrorCode(32, "The process cannot access the file.\r\n"), "32 (The process cannot access the file.)");
  EXPECT_EQ(FormatErrorCode(1073, "The specified service\r\nalready exists.\r\n"),
            "1073 (The specified service  already exists.)");
  EXPECT_EQ(FormatErrorCode(0, ""), "0");
  EXPECT_EQ(FormatErrorCode(0x80004005u, "Unspecified error\r\n"), "0x80004005 (Unspecified error)");
  EXPECT_EQ(FormatErrorCode(0xFFFF, " \r\n"), "65535");
}

TEST(RefuseLogPath, Table) {
  struct Case {
    std::string path;
    bool refused;
  } cases[] = {
      {"C:\\deploy\\filter.log", false},
      {"\\\\server\\share\\logs\\pc17.log", false},
      {"C:\\logs\\console.log", false},  // begins like CON, is not
      {"C:\\logs\\com10.log", false},    // only COM0 to COM9 are devices
      {"C:\\logs\\nul", true},
      {"C:\\logs\\NUL.txt", true},  // an extension does not help
      {"C:\\logs\\Con .log", true},
      {"C:\\logs\\com1", true},
      {"C:\\logs\\LPT9.log", true},
      {"C:\\logs\\conout$", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\\\?\\C:\\deploy\\filter.log", true},
      {"//./COM1", true},
      {"\\\\server\\pipe\\log", true},
      {"\\\\server\\MailSlot\\log", true},
      {"C:\\deploy\\filter.log:hidden", true},
      {"C:\\deploy\\", true},
      {"C:\\deploy/", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(!RefuseLogPath(c.path).empty(), c.refused) << c.path;
}

TEST(CodePageLine, SamePageAnotherAndNoRecord) {
  EXPECT_EQ(CodePageLine(932, 932), "ANSI code page 932, the one the package was built for");
  EXPECT_EQ(CodePageLine(1252, 1257),
            "the package was built for ANSI code page 1252, this system's is 1257: its names are stored in this "
            "system's page where it has every character of them (a name it cannot hold ends the run before "
            "anything is installed), its texts are shown as the package wrote them");
  EXPECT_EQ(CodePageLine(0, 1257),
            "the package records no ANSI code page: its names and texts are read in this system's, 1257");
}
