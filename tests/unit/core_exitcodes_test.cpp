// The exit code of each way a run ends, with and without "-msicodes"; the
// uninstall entry's values.
#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "core/ExitCodes.h"
#include "core/UninstallEntry.h"

using namespace dariza;

TEST(ExitCodes, EachEndWithAndWithoutTheSwitch) {
  struct Case {
    RunEnd end;
    int own, installer;
  } cases[] = {
      {RunEnd::Completed, 0, 0},          {RunEnd::RestartNeeded, 0, 3010}, {RunEnd::RestartStarted, 0, 1641},
      {RunEnd::SecondInstaller, 0, 1618}, {RunEnd::Failed, 1, 1603},        {RunEnd::WizardError, 0, 1603},
      {RunEnd::Cancelled, 0, 1602},       {RunEnd::Refused, 0, 1603},       {RunEnd::Continuation, 2, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeFor(c.end, false), c.own) << int(c.end);
    EXPECT_EQ(ExitCodeFor(c.end, true), c.installer) << int(c.end);
  }
}

TEST(ExitCodes, HowAWizardEnded) {
  struct Case {
    bool restart, done, writeFailed, error;
    RunEnd end;
  } cases[] = {
      {false, true, false, false, RunEnd::Completed},
      {false, true, true, false, RunEnd::RestartNeeded},
      {true, true, true, false, RunEnd::RestartStarted},
      // An error shown before the wizard went on to install does not count.
      {false, true, false, true, RunEnd::Completed},
      {false, false, false, true, RunEnd::WizardError},  // the attempt ended in an error
      {false, false, true, true, RunEnd::WizardError},
      {false, false, false, false, RunEnd::Cancelled},
      {false, false, true, false, RunEnd::Cancelled},  // files written, but never completed
  };
  for (const Case& c : cases)
    EXPECT_EQ(WizardRunEnd(c.restart, c.done, c.writeFailed, c.error), c.end)
        << c.restart << c.done << c.writeFailed << c.error;
}

TEST(ExitCodes, TheSwitchIsScannedLikeTheResultFile) {
  struct Case {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"setup.exe", "-s", "-msicodes"}, true},
      {{"setup.exe", "-MSICodes"}, true},
      {{"setup.exe", "-msicodesX"}, true},  // like "-f2": the beginning counts
      {{"setup.exe", "-s", "/msicodes"}, false},
      {{"setup.exe", "msicodes"}, false},
      {{"setup.exe", "-msicode"}, false},
      {{"setup.exe", "-s"}, false},
      // A continuation reads nothing but its folder.
      {{"dariza.exe", "-reboot", "-msicodes"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ScanArguments(c.args, false).installerCodes, c.on) << c.args.back();
  EXPECT_EQ(CommandLineForLog({"setup.exe", "/S", "-MSICODES"}), "setup.exe <ignored argument, 2 characters> -MSICODES");
}

TEST(UninstallEntry, ValuesInTheirOrderWithTheCommandQuoted) {
  const std::vector<RegText> v =
      UninstallEntryValues("Lantern Guard", "Lantern Works", "http://lantern.example/",
                           "C:\\Program Files\\Lantern Guard", "2.4.1.7");
  std::vector<std::string> names, data;
  for (const RegText& r : v) {
    names.push_back(r.name);
    data.push_back(r.data);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"DisplayName", "Contact", "Publisher", "UninstallString", "UrlInfoAbout",
                                              "DisplayVersion", "InstallLocation"}));
  EXPECT_EQ(data, (std::vector<std::string>{"Lantern Guard", "Lantern Works", "Lantern Works",
                                             "\"C:\\Program Files\\Lantern Guard\\uninst.exe\"",
                                             "http://lantern.example/", "2.4.1.7", "C:\\Program Files\\Lantern Guard"}));
}
