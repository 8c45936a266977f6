// Command lines and texts the installer writes or starts.
#include <gtest/gtest.h>

#include "core/Commands.h"

using namespace dariza;

TEST(Commands, ExactForms) {
  EXPECT_EQ(GrantCommand("C:\\windows\\system32", "C:\\Program Files\\Filter\\a b.dll", "Every One"),
            "\"C:\\windows\\system32\\cacls.exe\" \"C:\\Program Files\\Filter\\a b.dll\" /g \"Every One\":c /e");
  EXPECT_EQ(GrantCommand("C:\\windows\\system32", "C:\\F", ""),
            "\"C:\\windows\\system32\\cacls.exe\" \"C:\\F\" /g \"\":c /e");
  EXPECT_EQ(IntegrityCommand("C:\\windows\\system32", "C:\\Program Files\\Filter", "Setup.ini"),
            "\"C:\\windows\\system32\\Icacls.exe\" \"C:\\Program Files\\Filter\\Setup.ini\" /SetIntegrityLevel Level:L");
  EXPECT_EQ(ContinuationCommand("C:\\windows\\temp", "C:\\Program Files\\Filter"),
            "\"C:\\windows\\temp\\dariza.exe\" -reboot \"C:\\Program Files\\Filter\"");
  EXPECT_EQ(ServiceInstallCommand("C:\\Program Files\\Filter"),
            "\"C:\\Program Files\\Filter\\ostsrv.exe\" /install /silent");
  EXPECT_EQ(ResultFileText(false), "[ResponseResult]\r\nResultCode=0\r\n");
  EXPECT_EQ(ResultFileText(true), "[ResponseResult]\r\nResultCode=-1\r\n");
}

TEST(Commands, LowIntegrityFilesInOrder) {
  EXPECT_EQ(LowIntegrityFiles(),
            (std::vector<std::string>{"commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat", "ostrah.ini"}));
}

TEST(Commands, RegistryObjectNameRootPrefixes) {
  struct Case {
    unsigned long root;
    const char* name;
  } cases[] = {
      {0x80000000UL, "CLASSES_ROOT\\SOFTWARE\\OstraWatch"}, {0x80000001UL, "CURRENT_USER\\SOFTWARE\\OstraWatch"},
      {0x80000002UL, "MACHINE\\SOFTWARE\\OstraWatch"},      {0x80000003UL, "USERS\\SOFTWARE\\OstraWatch"},
      {0x80000004UL, "SOFTWARE\\OstraWatch"},               {0UL, "SOFTWARE\\OstraWatch"},
  };
  for (const Case& c : cases) EXPECT_EQ(RegistryObjectName(c.root, "SOFTWARE\\OstraWatch"), c.name) << c.root;
}

TEST(ToolIndex, FirstToolInTableOrder) {
  struct Case {
    const char* target;
    int index;
  } cases[] = {
      // The package's assistant section, in order.
      {"$setupdir\\help.chm", 2}, {"$setupdir\\logview.exe", 4}, {"$setupdir\\OstSetu1.exe", 3},
      {"$setupdir\\OstraSvr.exe", 6}, {"$setupdir\\uninst.exe", 1},
      {"SSVIEW.EXE", 5}, {"C:\\x\\update.exe -C", 7}, {"control.exe", 0},
      {"update.exe uninst.exe", 1},  // table order, not the place in the target
      {"notepad.exe", 0}, {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolIndex(c.target), c.index) << c.target;
}

TEST(Commands, ContinuationCommandWithinTheRunOnceLimit) {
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

TEST(Commands, ContinuationRestartCount) {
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
