// Text rules: splitting, placeholder replacement, comparison and trimming.
#include <gtest/gtest.h>

#include "core/Text.h"

using namespace dariza;

namespace {

// A fold that also maps the ANSI Latin-1 small letters, as the system's
// upper-casing does, to show that the caller's fold is the one applied.
unsigned char LatinUpper(unsigned char c) {
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  return AsciiUpper(c);
}

}  // namespace

TEST(SplitAt, HeadAndRest) {
  struct Case {
    std::string text, head, rest;
  } cases[] = {
      {"a=b=c", "a", "b=c"},  // the second "=" stays in the rest
      {"abc", "abc", ""},      // no separator: whole text, rest empty
      {"=x", "", "x"},
      {"x=", "x", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    EXPECT_EQ(SplitAt(t, '='), c.head) << c.text;
    EXPECT_EQ(t, c.rest) << c.text;
  }
}

TEST(ReplaceAll, EveryOccurrenceAnyCaseNoRescan) {
  struct Case {
    std::string text, pattern, replacement, expected;
  } cases[] = {
      {"$SetupDir\\a;$SETUPDIR\\b;$setupdir", "$setupdir", "C:\\F", "C:\\F\\a;C:\\F\\b;C:\\F"},
      {"x$ax", "$a", "$a$a", "x$a$ax"},  // a replacement holding the pattern is not searched again
      {"aaa", "aa", "X", "Xa"},           // the scan goes on after the replaced text
      {"abc", "", "X", "abc"},            // empty pattern: unchanged
      {"", "$name", "X", ""},
      {"$nam", "$name", "X", "$nam"},     // a pattern longer than the text
      {"<BR>x<br>", "<br>", "\r\n", "\r\nx\r\n"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    ReplaceAll(t, c.pattern, c.replacement);
    EXPECT_EQ(t, c.expected) << c.text << " / " << c.pattern;
  }
}

TEST(ReplaceAll, UsesTheCallersCaseFold) {
  std::string t = "\xE4x";  // small a-umlaut in the ANSI code page
  ReplaceAll(t, "\xC4X", "y");
  EXPECT_EQ(t, "\xE4x") << "ASCII folding leaves non-ASCII letters distinct";
  ReplaceAll(t, "\xC4X", "y", LatinUpper);
  EXPECT_EQ(t, "y");
  EXPECT_TRUE(SameText("\xE4", "\xC4", LatinUpper));
  EXPECT_FALSE(SameText("\xE4", "\xC4"));
}

TEST(SameText, LengthAndCase) {
  EXPECT_TRUE(SameText("-S", "-s"));
  EXPECT_FALSE(SameText("-s ", "-s"));
  EXPECT_FALSE(SameText("-", "-s"));
  EXPECT_TRUE(StartsWithText("PATHD:\\X", "path"));
  EXPECT_FALSE(StartsWithText("pat", "path"));
}

TEST(TrimControl, ControlCharactersAtBothEnds) {
  EXPECT_EQ(TrimControl("\t \x01 a b \r\n"), "a b");
  EXPECT_EQ(TrimControl(" \t\r\n"), "");
  EXPECT_EQ(TrimControl("\xA0x\xA0"), "\xA0x\xA0");  // codes above 127 are not trimmed
}
