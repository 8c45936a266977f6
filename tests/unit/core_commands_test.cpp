// Command lines and texts the installer writes or starts: permission and
// integrity commands, the service command, the result file, shortcut tools.
#include <gtest/gtest.h>
#include "core/PermissionCommands.h"
#include "core/ResultFile.h"
#include "core/ServiceCommands.h"
#include "core/ShortcutRules.h"

using namespace dariza;

TEST(Commands, ExactForms) {
  EXPECT_EQ(GrantCommand("C:\\windows\\system32", "C:\\Program Files\\Filter\\a b.dll", "Every One"),
            "\"C:\\windows\\system32\\cacls.exe\" \"C:\\Program Files\\Filter\\a b.dll\" /g \"Every One\":c /e");
  EXPECT_EQ(GrantCommand("C:\\windows\\system32", "C:\\F", ""),
            "\"C:\\windows\\system32\\cacls.exe\" \"C:\\F\" /g \"\":c /e");
  EXPECT_EQ(IntegrityCommand("C:\\windows\\system32", "C:\\Program Files\\Filter", "Setup.ini"),
            "\"C:\\windows\\system32\\Icacls.exe\" \"C:\\Program Files\\Filter\\Setup.ini\" /SetIntegrityLevel Level:L");
  EXPECT_EQ(ServiceInstallCommand("C:\\Program Files\\Filter"),
            "\"C:\\Program Files\\Filter\\ostsrv.exe\" /install /silent");
  EXPECT_EQ(ResultFileText(false), "[ResponseResult]\r\nResultCode=0\r\n");
  EXPECT_EQ(ResultFileText(true), "[ResponseResult]\r\nResultCode=-1\r\n");
}

TEST(Commands, DriverStartHintsNameWhatWindowsRefused) {
  // The two refusals of Windows 10 and 11 get their reason; any other
  // error (Wine's 1114, a missing file) only the system's text.
  EXPECT_NE(std::string(DriverStartHint(577)).find("signature"), std::string::npos);
  EXPECT_NE(std::string(DriverStartHint(1275)).find("memory integrity"), std::string::npos);
  for (unsigned long other : {0ul, 2ul, 1114ul, 1058ul, 0xC0000428ul}) EXPECT_STREQ(DriverStartHint(other), "") << other;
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
