// Skips in the GoogleTest runs: a test that cannot run here skips only if
// tests/skips.txt names it for this run, with its reason and what would make
// it run; any other skip is a failure. DARIZA_TEST_RUN names the run (unit,
// asan, windows), DARIZA_SOURCE the checkout that holds the list.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifndef DARIZA_TEST_RUN
#define DARIZA_TEST_RUN "unit"
#endif

namespace dariza_test {

// Whether tests/skips.txt lists the running test for this run: a line
// "run | Suite.Name | reason | what would make it run".
inline bool SkipListed() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!t) return false;
  const std::string id = std::string(t->test_suite_name()) + "." + t->name();
  std::ifstream f(std::string(DARIZA_SOURCE) + "/tests/skips.txt");
  std::string line;
  auto trim = [](std::string s) {
    const size_t a = s.find_first_not_of(" \t\r");
    const size_t b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  while (std::getline(f, line)) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const size_t a = line.find('|');
    const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
    if (b == std::string::npos) continue;
    if (trim(line.substr(0, a)) == DARIZA_TEST_RUN && trim(line.substr(a + 1, b - a - 1)) == id) return true;
  }
  return false;
}

}  // namespace dariza_test

// Skips the running test if the list names it, fails it otherwise. Used as a
// statement: DARIZA_SKIP("why it cannot run here");
#define DARIZA_SKIP(why)                                                                      \
  do {                                                                                        \
    if (::dariza_test::SkipListed()) GTEST_SKIP() << (why);                                   \
    FAIL() << "skipped, and not on tests/skips.txt for the " DARIZA_TEST_RUN " run: " << (why); \
  } while (0)
