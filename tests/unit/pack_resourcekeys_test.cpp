// The table of the resource text's keys: verify's warnings for what the
// wizard shows and a text lacks, and the two places that must say what the
// table says: the key reference of RESOURCE-LIBRARY.md and the demo's text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "core/ResRules.h"
#include "core/ResSettings.h"
#include "core/Text.h"
#include "host/FileIo.h"
#include "pack_fixture.h"
#include "package/LibraryCheck.h"
#include "package/ResourceKeys.h"
#include "starter/Starter.h"

using dariza::pack::KeyKind;
using dariza::pack::MissingTextWarnings;
using dariza::pack::ResourceKey;
using dariza::pack::ResourceKeys;
using packtest::Fixture;
using packtest::Pack;

namespace {

std::string Starter() { return dariza::pack::StarterResourceText(); }

// `text` with `from` replaced once by `to`.
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("not in the text: " + from);
  return text.replace(at, from.size(), to);
}
std::string Edited(const std::string& from, const std::string& to) { return Edit(Starter(), from, to); }
std::string Without(const std::string& line) { return Edited(line + "\r\n", ""); }

std::string ReadSource(const std::string& rel) {
  std::ifstream f(std::string(DARIZA_SOURCE) + "/" + rel, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

TEST(PackResourceKeys, WarnsOfEachTextTheWizardShowsAndTheTextLacks) {
  const char* const kWelcome2 =
      "#setup_Welcome2=This will install $name($ver) on your computer.<br><br>It is recommended that you close all "
      "other applications before continuing.<br><br>Click Next to continue, or Cancel to exit Setup.";
  const char* const kOldVersionFound =
      " setup_OldVersionFound=An earlier product is installed: %s.<br>Remove it before installing.";
  const std::string oldProductCheck = "guid={544606EC-DB4B-42EA-0001-941A577267CC}";
  struct Case {
    const char* what;
    std::string text;
    bool licence;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"the starter's text", Starter(), true, {}},
      {"a caption line missing", Without("#setup_Welcome1=Welcome to $name Setup Wizard"), true,
       {"no caption line \"#setup_Welcome1\" (welcome page): the title reads \"Welcome1\""}},
      {"a message missing", Without(" setup_SetupBtn=&Install"), false,
       {"no message line \" setup_SetupBtn\" (destination page): the button has no caption"}},
      {"the window's title missing", Without("#setup_Caption=Install "), true,
       {"no caption line \"#setup_Caption\" (every page): the title reads \"SetupForm\" and the product's name"}},
      // A line without "=" is a caption with an empty value: there on purpose.
      {"a caption emptied on purpose", Edited("#setup_Folder2=To install", "#setup_Folder2\r\nTo install"), true, {}},
      {"a caption after the first section header",
       Edit(Without(kWelcome2), "[setup]\r\n", "[setup]\r\n" + std::string(kWelcome2) + "\r\n"), true,
       {"the caption line \"#setup_Welcome2\" (welcome page) stands after the first section header, where the wizard "
        "no longer reads captions; move it ahead of that header"}},
      {"a caption in other letter case", Edited("#setup_Welcome1=", "#SETUP_Welcome1="), true,
       {"the caption line \"#SETUP_Welcome1\" (welcome page) does not begin with \"#setup_\" in this letter case, "
        "which the wizard needs exactly"}},
      // The component's name in any letter case is the wizard's own rule.
      {"a component name in other letter case", Edited("#setup_Welcome1=", "#setup_WELCOME1="), true, {}},
      // Messages are found anywhere, sections or not.
      {"a message after the sections", Without(" setup_DirError=This is an incorrect directory path.") +
                                           " setup_DirError=Bad.\r\n",
       true, {}},
      // The completion page's restart text is read by its key, anywhere.
      {"the restart text after the sections",
       Without("#setup_CompleteReboot=To complete the installation of $name, Setup must restart your computer.") +
           "#setup_CompleteReboot=Restart.\r\n",
       true, {}},
      // Pages the package never shows ask for nothing.
      {"no licence page", Without(" setup_AcceptBtn=I &Accept"), false, {}},
      {"the licence page", Without(" setup_AcceptBtn=I &Accept"), true,
       {"no message line \" setup_AcceptBtn\" (licence page): the button keeps the \"#setup_NextButton\" caption"}},
      {"no password page", Without("#setup_Password1=Administrator password"), true, {}},
      {"the password page", Edit(Without("#setup_Password1=Administrator password"), "initpwd=0", "initpwd=1"),
       true, {"no caption line \"#setup_Password1\" (password page): the label reads \"Password1\""}},
      {"no check for earlier products", Without(kOldVersionFound), true, {}},
      {"the check for earlier products", Edit(Without(kOldVersionFound), "guid=", oldProductCheck), true,
       {"no message line \" setup_OldVersionFound\" (before the wizard): a built-in English message"}},
  };
  for (const Case& c : cases) EXPECT_EQ(MissingTextWarnings(c.text, {c.licence}), c.warnings) << c.what;

  // A text of a name and a folder only: every page's texts, the buttons and
  // the window's title, each by its key and page.
  const std::vector<std::string> bare =
      MissingTextWarnings("[setup]\r\nsetupdir=$pf\\Foxglove Notes\r\n[product]\r\nname=Foxglove Notes\r\n", {false});
  for (const char* key : {"#setup_Caption", "#setup_Welcome1", "#setup_Welcome2", " setup_Destination",
                          "#setup_Folder2", "#setup_InstallLabel", "#setup_Complete", " setup_CompleteBtn",
                          "#setup_PrevButton", "#setup_NextButton", "#setup_CancelButton", " setup_Cancel"}) {
    bool found = false;
    for (const std::string& w : bare) found = found || w.find("line \"" + std::string(key) + "\" (") != std::string::npos;
    EXPECT_TRUE(found) << key;
  }
  for (const std::string& w : bare) {
    EXPECT_EQ(w.find("Password"), std::string::npos) << w;
    EXPECT_EQ(w.find("setup_License"), std::string::npos) << w;
  }
}

TEST(PackResourceKeys, VerifyPrintsTheWarningsBeforeItsVerdictAndStillPasses) {
  Fixture fx;  // its text: a title, one message, a folder and a name
  const std::string out = fx.dir.File("bare.exe");
  ASSERT_EQ(Pack(fx.BuildArgs(out)).code, 0);
  auto v = Pack({"verify", out});
  EXPECT_EQ(v.code, 0) << v.out;
  std::istringstream lines(v.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_GE(got.size(), 4u) << v.out;
  EXPECT_EQ(got.back(), "OK");
  EXPECT_EQ(got[1], "resource library: not signed");
  EXPECT_EQ(got[2], "warning: no caption line \"#setup_PrevButton\" (every page): the button reads \"Previous\"");
  EXPECT_NE(v.out.find("warning: no message line \" setup_License\" (licence page): an empty header band\n"),
            std::string::npos)
      << v.out;
  EXPECT_EQ(v.out.find("#setup_Caption"), std::string::npos) << v.out;
  EXPECT_EQ(v.out.find("setup_DirError"), std::string::npos) << v.out;
}

namespace {

std::string Prose(std::string text) {
  dariza::ReplaceAll(text, "<", "&lt;");
  return text;
}

// A row of the reference in RESOURCE-LIBRARY.md, as the table says it.
std::string DocRow(const ResourceKey& k) {
  const char* kind = k.kind == KeyKind::kSetting   ? "setting"
                     : k.kind == KeyKind::kMessage ? "message"
                     : k.localized                 ? "caption"
                                                   : "caption, read by its key";
  const std::string section = k.section[0] ? "[" + std::string(k.section) + "]" : "top";
  const std::string text = k.text[0] ? "`" + std::string(k.text) + "`" : "(empty)";
  return "| `" + std::string(k.key) + "` | " + kind + " | " + section + " | " + k.where + " | " + Prose(k.meaning) +
         " | " + Prose(k.without) + " | " + text + " |";
}

}  // namespace

TEST(PackResourceKeys, TheReferenceInTheDocsIsTheTable) {
  const std::string doc = ReadSource("docs/RESOURCE-LIBRARY.md");
  const std::string begin = "<!-- the key table: tests/unit/pack_resourcekeys_test.cpp checks it -->\n";
  const size_t from = doc.find(begin);
  ASSERT_NE(from, std::string::npos) << "RESOURCE-LIBRARY.md has no key table";
  const size_t to = doc.find("\n\n", from);
  const std::string table = doc.substr(from + begin.size(), to - from - begin.size());
  std::string expected =
      "| Key | Kind | Section | Where it shows | Meaning | Without it | Starter's text |\n"
      "|---|---|---|---|---|---|---|";
  for (const ResourceKey& k : ResourceKeys()) expected += "\n" + DocRow(k);
  EXPECT_EQ(table, expected) << "the table of RESOURCE-LIBRARY.md should read:\n" << expected;
}

TEST(PackResourceKeys, TheStartersWordingIsTheDemos) {
  const std::vector<std::string> demo = dariza::SplitLines(ReadSource("examples/demo/resource.txt"));
  ASSERT_FALSE(demo.empty());
  for (const ResourceKey& k : ResourceKeys()) {
    if (k.kind == KeyKind::kSetting) continue;
    EXPECT_EQ(dariza::FindResValue(demo, dariza::pack::LineKey(k)), std::string(k.text)) << k.key;
  }
  EXPECT_EQ(MissingTextWarnings(ReadSource("examples/demo/resource.txt"), {true}), std::vector<std::string>{});
}

// The settings the installer reads are one list (core/ResSettings.h): the
// builder's table has a row for each, with the same section and in the same
// order, and the tests' model of a resource text knows the same keys.
TEST(PackResourceKeys, SettingsAreTheInstallersList) {
  std::vector<std::pair<std::string, std::string>> installer, builder;
  for (const dariza::settings::Setting& s : dariza::settings::kAll) installer.emplace_back(s.key, s.section);
  for (const ResourceKey& k : ResourceKeys())
    if (k.kind == KeyKind::kSetting) builder.emplace_back(k.key, k.section);
  EXPECT_EQ(builder, installer) << "tools/pack/package/ResourceKeys.cpp and src/core/ResSettings.h";

  // SETTINGS = {"setupdir": "setup", ...} in the tests' model.
  const std::string model = ReadSource("tests/e2e/package.py");
  const size_t from = model.find("\nSETTINGS = {");
  ASSERT_NE(from, std::string::npos) << "tests/e2e/package.py has no SETTINGS";
  const std::string dict = model.substr(from, model.find('}', from) - from);
  std::vector<std::pair<std::string, std::string>> tests;
  for (size_t at = dict.find('{'); (at = dict.find('"', at)) != std::string::npos;) {
    const size_t keyEnd = dict.find('"', at + 1);
    const size_t valueAt = dict.find('"', keyEnd + 1);
    const size_t valueEnd = dict.find('"', valueAt + 1);
    tests.emplace_back(dict.substr(at + 1, keyEnd - at - 1), dict.substr(valueAt + 1, valueEnd - valueAt - 1));
    at = valueEnd + 1;
  }
  EXPECT_EQ(tests, installer) << "tests/e2e/package.py's SETTINGS and src/core/ResSettings.h";
}

// The installer reads a setting only by its name in that list, never by a
// key spelled out again: `ResText("` followed by a setting's lower-case
// key appears nowhere in src/.
TEST(PackResourceKeys, TheInstallerReadsSettingsByTheListsNames) {
  std::vector<std::string> spelled;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(DARIZA_SOURCE) + "/src")) {
    const std::string path = entry.path().generic_string();
    if (!entry.is_regular_file() || (path.size() < 4 || (path.compare(path.size() - 4, 4, ".cpp") != 0 &&
                                                          path.compare(path.size() - 2, 2, ".h") != 0)))
      continue;
    std::ifstream f(entry.path(), std::ios::binary);
    std::string line;
    for (int number = 1; std::getline(f, line); ++number)
      for (const dariza::settings::Setting& s : dariza::settings::kAll)
        if (line.find(std::string("ResText(\"") + s.key + "\"") != std::string::npos)
          spelled.push_back(path.substr(path.find("/src/") + 1) + ":" + std::to_string(number) + ": " + s.key);
  }
  EXPECT_TRUE(spelled.empty()) << "read through dariza::settings instead:\n" << ::testing::PrintToString(spelled);
}

TEST(PackShortcutLinks, EveryShortcutLiesUnderTheGroupOrTheDesktop) {
  struct Case {
    const char* section;  // the "[shortcut]" lines
    int faultLine;        // 0: accepted; else the text's line the fault names
  };
  const std::string head = "[setup]\r\nsetupdir=$pf\\Demo\r\n[product]\r\nname=Demo\r\n[shortcut]\r\n";  // 5 lines
  const Case cases[] = {
      {"$group\\Read Me=$setupdir\\readme.txt\r\n$desktop\\$name=$setupdir\\a.exe\r\n", 0},
      {"Read Me=$setupdir\\readme.txt\r\n", 6},                        // relative: Windows 8 saves none
      {"$group\\ok=x\r\nTools\\Read Me=$setupdir\\readme.txt\r\n", 7},  // relative with a folder
      {"C:\\Links\\Read Me=$setupdir\\readme.txt\r\n", 6},              // absolute: outside both
      {"$group\\..\\..\\Startup\\x=$setupdir\\a.exe\r\n", 6},           // leaves the group
      {"$group\\=$setupdir\\a.exe\r\n", 6},                              // no name under it
      {"$GROUP\\x=$setupdir\\a.exe\r\n", 6},                             // the installer replaces "$group" only
      // The assist mode skips the "assist" line and links without a folder.
      {"assist=ZIZIV.exe\r\nHelp=$setupdir\\help.chm\r\n$group\\Help=$setupdir\\help.chm\r\n", 0},
      {"ASSIST=ZIZIV.exe\r\nTools\\Help=$setupdir\\help.chm\r\n", 7},
      // An empty link is skipped by the installer; lines of other sections are no shortcuts.
      {"=$setupdir\\a.exe\r\n[uninst]\r\nReadme=x\r\n", 0},
  };
  for (const Case& c : cases) {
    const dariza::pack::TextFault f = dariza::pack::CheckShortcutLinks(head + c.section);
    EXPECT_EQ(f.why.empty(), c.faultLine == 0) << c.section << f.why;
    EXPECT_EQ(f.line, c.faultLine) << c.section;
    if (c.faultLine) {
      EXPECT_NE(f.why.find("does not lie under \"$group\" or \"$desktop\""), std::string::npos) << f.why;
    }
  }

  // build refuses it, naming the file and line, and writes nothing.
  Fixture fx;
  packtest::WriteText(fx.text, std::string(Fixture::kText) + "[shortcut]\r\nRead Me=$setupdir\\a.txt\r\n");
  auto r = Pack(fx.BuildArgs(fx.dir.File("out.exe")));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(fx.text + ":8: the shortcut \"Read Me\" does not lie under"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(fx.dir.File("out.exe")).good());
}
