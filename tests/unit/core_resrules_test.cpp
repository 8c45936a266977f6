// Resource-text rules: lines, key lookups, sections, message formatting and
// the caption lines that localise a form.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/InstallError.h"
#include "core/ResRules.h"

using namespace dariza;

namespace {

// The shipped "[shortcut]" lines, which the end-to-end tests' resource text
// takes from the same file.
const std::vector<std::string> kShortcut = [] {
  std::ifstream f(std::string(DARIZA_SOURCE) + "/tests/data/shortcut-lines.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}();

// A resource text shaped like the package's: caption and message lines ahead
// of the sections, settings in sections, the "[shortcut]" section followed by
// a blank line before "[uninst]".
const std::vector<std::string> kLines = [] {
  std::vector<std::string> lines = {
      "#setup_Caption=Install ",
      "#setup_Welcome1=Welcome to $name Setup Wizard",
      "#setup_Welcome2=This will install $name($ver) on your computer.<br><br>Click Next to continue.",
      "#setup_Folder2",
      "#Setup_NextButton=&Wrong form case >",
      "#setup_caption=lower-case component",
      "#setup_ListView1=File,Size",
      " setup_DirError=This is an incorrect directory path.",
      " setup_Exists=The folder %s exists.<br>Continue?",
      " name=a message called name",
      "[setup]",
      "setupdir=$pf\\Filter",
      "config=\"$setupdir\\update.exe\" -C",
      "initpwd=1",
      "#setup_Late=after the first header",
      "[resource]",
      "[files]",
      "f1=x",
      "[shortcut]",
  };
  lines.insert(lines.end(), kShortcut.begin(), kShortcut.end());
  lines.insert(lines.end(), {
      "",
      "[uninst]",
      "u=1",
      "[product]",
      "name=Filter Pro",
      "ver=1.2.3.4",
      "school=0",
      "url=http://example.invalid/?a=b",
      "initpwd =2",
  });
  return lines;
}();

std::string PackageText() {
  std::string text;
  for (const auto& l : kLines) text += l + "\r\n";
  return text;
}

}  // namespace

TEST(SplitLines, LineEndings) {
  using L = std::vector<std::string>;
  EXPECT_EQ(SplitLines("a\r\nb\r\n"), (L{"a", "b"}));   // a trailing CR LF adds no line
  EXPECT_EQ(SplitLines("a\r\nb"), (L{"a", "b"}));       // a final line without ending counts
  EXPECT_EQ(SplitLines("a\nb\r\n\r\nc"), (L{"a", "b", "", "c"}));
  EXPECT_EQ(SplitLines("a\rb\r\n"), (L{"a\rb"}));       // a lone CR is not a line end
  EXPECT_EQ(SplitLines("\r\n"), (L{""}));
  EXPECT_EQ(SplitLines(""), L{});
  EXPECT_EQ(SplitLines(PackageText()).size(), kLines.size());
}

TEST(FindResValue, KeyRule) {
  const auto lines = SplitLines(PackageText());
  struct Case {
    const char* key;
    const char* value;  // nullptr: no match
  } cases[] = {
      {"name", "Filter Pro"},                 // " name" is a different key
      {" name", "a message called name"},
      {"NAME", "Filter Pro"},                 // letter case ignored
      {"#setup_Caption", "Install "},         // value untrimmed
      {"url", "http://example.invalid/?a=b"}, // the value keeps later "="
      {"initpwd", "1"},                       // the first match wins, sections ignored
      {"initpwd ", "2"},                      // blanks in the key count
      {"#setup_Folder2", nullptr},            // a line without "=" never matches
      {"guid", nullptr},
      {"", nullptr},
      {"school", "0"},
  };
  for (const Case& c : cases) {
    const auto v = FindResValue(lines, c.key);
    if (c.value == nullptr) {
      EXPECT_FALSE(v.has_value()) << "[" << c.key << "]";
    } else {
      ASSERT_TRUE(v.has_value()) << "[" << c.key << "]";
      EXPECT_EQ(*v, c.value) << "[" << c.key << "]";
    }
  }
  EXPECT_EQ(*FindResValue({"=empty key"}, ""), "empty key");
}

TEST(SectionLines, PackageSections) {
  const auto lines = SplitLines(PackageText());
  ASSERT_EQ(kShortcut.size(), 6u) << "tests/data/shortcut-lines.txt not read";
  EXPECT_EQ(SectionLines(lines, "shortcut"), kShortcut);  // no blank line before "[uninst]"
  EXPECT_EQ(SectionLines(lines, "SHORTCUT"), kShortcut);
  EXPECT_EQ(SectionLines(lines, "resource"), std::vector<std::string>{});
  EXPECT_EQ(SectionLines(lines, "product").back(), "initpwd =2");  // the last section runs to the end
  EXPECT_EQ(SectionLines(lines, "nosuch"), std::vector<std::string>{});
}

TEST(SectionLines, HeaderIsAWholeLineAndLinesStayUntrimmed) {
  const std::vector<std::string> lines = {"[a] ", "x=1", "[A]", "  y=2 ", " \t\x01", "z", " [not a header", "w"};
  EXPECT_EQ(SectionLines(lines, "a"), (std::vector<std::string>{"  y=2 ", "z", " [not a header", "w"}));
}

TEST(ApplyFormatArgs, Directives) {
  EXPECT_EQ(ApplyFormatArgs("The folder %s exists.", {"C:\\F"}), "The folder C:\\F exists.");
  EXPECT_EQ(ApplyFormatArgs("%d files, %s", {-3, "done"}), "-3 files, done");
  EXPECT_EQ(ApplyFormatArgs("100%% sure", {}), "100% sure");
  EXPECT_EQ(ApplyFormatArgs("%s", {"%d"}), "%d");  // an argument is not formatted again
  EXPECT_EQ(ApplyFormatArgs("no directive", {"unused"}), "no directive");
  struct Bad {
    const char* text;
    std::vector<FmtArg> args;
  } bad[] = {
      {"%s", {}}, {"%s %s", {"one"}}, {"%d", {"text"}}, {"%s", {7}}, {"%x", {7}}, {"50%", {}}, {"%5s", {"a"}},
  };
  for (const Bad& b : bad) EXPECT_THROW(ApplyFormatArgs(b.text, b.args), InvalidInput) << b.text;
}

TEST(ReplaceBrExact, OnlyTheLowerCaseTag) {
  EXPECT_EQ(ReplaceBrExact("a<br>b<br>"), "a\r\nb\r\n");
  EXPECT_EQ(ReplaceBrExact("One<BR>Two<Br>"), "One<BR>Two<Br>");
  EXPECT_EQ(ReplaceBrExact("<br<br>>"), "<br\r\n>");
  // Filling comes first, so a "<br>" inside an argument breaks the line too.
  EXPECT_EQ(ReplaceBrExact(ApplyFormatArgs("The folder %s exists.<br>Continue?", {"a<br>b"})),
            "The folder a\r\nb exists.\r\nContinue?");
}

TEST(IsSchoolTwo, WholeTextExactly) {
  EXPECT_TRUE(IsSchoolTwo("2"));
  for (const char* s : {"2 ", " 2", "0", "1", "", "22"}) EXPECT_FALSE(IsSchoolTwo(s)) << "[" << s << "]";
}

TEST(CaptionLinesFor, FormNameExactComponentAsWritten) {
  const auto captions = CaptionLinesFor(SplitLines(PackageText()), "setup");
  struct Expected {
    const char* component;
    const char* value;
  } expected[] = {
      {"Caption", "Install "},
      {"Welcome1", "Welcome to $name Setup Wizard"},
      {"Welcome2", "This will install $name($ver) on your computer.<br><br>Click Next to continue."},
      {"Folder2", ""},  // no "=": all name, empty value
      {"caption", "lower-case component"},
      {"ListView1", "File,Size"},
  };
  ASSERT_EQ(captions.size(), sizeof expected / sizeof expected[0]);  // no "#Setup_", nothing after "[setup]"
  for (size_t i = 0; i < captions.size(); ++i) {
    EXPECT_EQ(captions[i].component, expected[i].component);
    EXPECT_EQ(captions[i].value, expected[i].value);
  }
  EXPECT_EQ(CaptionLinesFor(SplitLines(PackageText()), "Setup").size(), 1u);  // "#Setup_NextButton" only
  EXPECT_EQ(CaptionLinesFor({"#setup_A=x=y"}, "setup")[0].value, "x=y");
}

TEST(ExpandCaption, PlaceholdersAnyCase) {
  EXPECT_EQ(ExpandCaption("This will install $name($ver).<br><BR>Next", "Filter Pro", "1.2.3.4"),
            "This will install Filter Pro(1.2.3.4).\r\n\r\nNext");
  EXPECT_EQ(ExpandCaption("$NAME $Ver", "P", "9"), "P 9");
  EXPECT_EQ(ExpandCaption("Install ", "P", "9"), "Install ");
}

TEST(SplitColumns, PiecesToColumns) {
  using L = std::vector<std::string>;
  EXPECT_EQ(SplitColumns("File,Size", 3), (L{"File", "Size", ""}));
  EXPECT_EQ(SplitColumns("a,b,c,d", 2), (L{"a", "b"}));
  EXPECT_EQ(SplitColumns(",x", 2), (L{"", "x"}));
  EXPECT_EQ(SplitColumns("", 1), (L{""}));
  EXPECT_EQ(SplitColumns("a", 0), L{});
}
