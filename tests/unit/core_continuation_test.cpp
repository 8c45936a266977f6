// The restart chain's rules: the RunOnce command and its fitting, the bound
// on continuations in a row.
#include <gtest/gtest.h>

#include "core/ContinuationRules.h"

using namespace dariza;

TEST(Continuation, CommandWithinTheRunOnceLimit) {
  EXPECT_EQ(ContinuationCommand("C:\\windows\\temp", "C:\\Program Files\\Filter"),
            "\"C:\\windows\\temp\\dariza.exe\" -reboot \"C:\\Program Files\\Filter\"");
  const std::string temp = "C:\\windows\\temp\\dariza";
  // The command around a folder of n characters is 46 characters longer.
  auto folder = [](size_t n) { return "C:\\" + std::string(n - 3, 'd'); };
  const std::string shortTemp = "C:\\WINDOWS\\TEMP\\dariza";
  const std::string shortDir = "C:\\DDDDDD~1";
  struct Case {
    std::string setupDir, shortTemp, shortSetup;
    std::string text;
    bool shortPaths;
  } cases[] = {
      {"C:\\Program Files\\Filter", "", "", ContinuationCommand(temp, "C:\\Program Files\\Filter"), false},
      // 213 + 46 = 259 fits as it is; one more needs the short forms.
      {folder(213), shortTemp, shortDir, ContinuationCommand(temp, folder(213)), false},
      {folder(214), shortTemp, shortDir, ContinuationCommand(shortTemp, shortDir), true},
      // Only the folder has a short form: the working folder keeps its own.
      {folder(240), "", shortDir, ContinuationCommand(temp, shortDir), true},
      // No short form, or one that is no shorter: nothing fits.
      {folder(214), "", "", "", false},
      {folder(240), shortTemp, folder(240), "", false},
  };
  for (const Case& c : cases) {
    FittedCommand f = FitContinuationCommand(temp, c.setupDir, c.shortTemp, c.shortSetup);
    EXPECT_EQ(f.text, c.text) << c.setupDir.size();
    EXPECT_EQ(f.shortPaths, c.shortPaths) << c.setupDir.size();
    EXPECT_LE(f.text.size(), kMaxRunOnceCommand);
  }
}

TEST(Continuation, RestartCount) {
  struct Case {
    const char* stored;
    int count;
  } cases[] = {{"0", 0}, {"1", 1},  {"2", 2},     {"17", 17}, {"", 0},
               {"x", 0}, {"-1", 0}, {"2\r\n", 0}, {" 2", 0},  {"9999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseRestartCount(c.stored), c.count) << c.stored;
  // The first and second continuation that end on the restart path schedule
  // the next; the third does not.
  EXPECT_TRUE(MayScheduleContinuation(1));
  EXPECT_TRUE(MayScheduleContinuation(2));
  EXPECT_FALSE(MayScheduleContinuation(3));
  EXPECT_FALSE(MayScheduleContinuation(4));
  EXPECT_TRUE(MayScheduleContinuation(0));  // a first run over an installation
}

// The restart path stores its continuation before it stops anything of the
// installed product: the store is the first step, and a command that fits in
// no form leaves no step at all to run.
TEST(Continuation, RestartPathChecksTheCommandBeforeAnyRemoval) {
  const std::string temp = "C:\\windows\\temp\\dariza";
  const std::string shortTemp = "C:\\WINDOWS\\TEMP\\dariza";
  // 24 parts of eight characters: every part is its own 8.3 name.
  std::string dos = "C:";
  for (int i = 0; i < 24; ++i) dos += "\\dir0000" + std::to_string(i % 10);
  const std::string longDir = "C:\\" + std::string(230, 'L');
  const std::string shortOfLong = "C:\\LLLLLL~1";
  const std::vector<RestartStep> all = {RestartStep::kScheduleContinuation, RestartStep::kUnregisterCom,
                                        RestartStep::kRemoveMainService, RestartStep::kRemoveDriver};
  struct Case {
    const char* what;
    int restarts;
    std::string setupDir, shortTemp, shortSetup;
    bool tooLong, stopped;
    std::string command;
  } cases[] = {
      {"short folder", 0, "C:\\Program Files\\Filter", "", "", false, false,
       ContinuationCommand(temp, "C:\\Program Files\\Filter")},
      {"long folder with a short name", 0, longDir, shortTemp, shortOfLong, false, false,
       ContinuationCommand(shortTemp, shortOfLong)},
      {"long folder, short names off (the short form is the long one)", 0, longDir, temp, longDir, true, false, ""},
      {"long folder whose parts are 8.3 names already", 0, dos, temp, dos, true, false, ""},
      {"long folder, the short form not to be had", 1, longDir, "", "", true, false, ""},
      // The chain's bound: nothing is stored, so nothing needs to fit.
      {"third continuation in a row, long folder", 3, longDir, "", "", false, true, ""},
      {"third continuation in a row", 3, "C:\\Filter", "", "", false, true, ""},
      {"second continuation in a row", 2, "C:\\Filter", "", "", false, false, ContinuationCommand(temp, "C:\\Filter")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tooLong) {
      ASSERT_GT(ContinuationCommand(temp, c.setupDir).size(), kMaxRunOnceCommand);
    }
    const RestartPlan plan = PlanRestartPath(c.restarts, temp, c.setupDir, c.shortTemp, c.shortSetup);
    EXPECT_EQ(plan.restarts, c.restarts);
    EXPECT_EQ(plan.commandTooLong, c.tooLong);
    EXPECT_EQ(plan.chainStopped, c.stopped);
    EXPECT_EQ(plan.command.text, c.command);
    EXPECT_EQ(plan.steps, c.tooLong ? std::vector<RestartStep>{} : all);
  }
}

// Which failures to create a payload file over an existing one send it aside
// in a continuation: the file is in use, not missing or refused for good.
TEST(Continuation, InUseErrors) {
  struct Case {
    unsigned long error;
    bool inUse;
  } cases[] = {
      {5, true},      // access denied: a running program's image
      {32, true},     // sharing violation: held open without write sharing
      {33, true},     // lock violation
      {1224, true},   // user-mapped file: another process maps it as data
      {0, false},     {2, false},  // file not found
      {3, false},     // path not found: its folder is missing
      {80, false},    // file exists
      {112, false},   // disk full
      {1223, false},  // cancelled, the code just below the mapped-file one
      {1225, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInUseError(c.error), c.inUse) << c.error;
}
