// The working folder's decisions: what becomes of what holds its name, of
// each entry of a folder taken back, and the fallback folder's name.
#include <gtest/gtest.h>

#include <set>

#include "core/WorkingFolderRules.h"

using namespace dariza;

TEST(WorkingFolder, WhatBecomesOfWhatHoldsTheName) {
  struct Case {
    bool exists, directory, link, trusted, protectedList;
    WorkingFolderStep step;
  } cases[] = {
      {false, false, false, false, false, WorkingFolderStep::kCreate},
      // The administrators' folder with the protected list: nobody else could put anything in it.
      {true, true, false, true, true, WorkingFolderStep::kKeep},
      // The administrators' folder with some other list (a user may have
      // placed a library in it, held open): taken back and made anew.
      {true, true, false, true, false, WorkingFolderStep::kReclaim},
      // A user's folder, with whatever inside, whatever its list says: taken back before it is examined.
      {true, true, false, false, false, WorkingFolderStep::kReclaim},
      {true, true, false, false, true, WorkingFolderStep::kReclaim},
      // A file in the folder's place, whoever made it.
      {true, false, false, false, false, WorkingFolderStep::kReclaim},
      {true, false, false, true, true, WorkingFolderStep::kReclaim},
      // Links are never followed, whatever they say about their owner or list.
      {true, true, true, true, true, WorkingFolderStep::kRemoveLink},
      {true, true, true, false, false, WorkingFolderStep::kRemoveLink},
      {true, false, true, false, false, WorkingFolderStep::kRemoveLink},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WorkingFolderStepFor(c.exists, c.directory, c.link, c.trusted, c.protectedList), c.step)
        << c.exists << c.directory << c.link << c.trusted << c.protectedList;
}

TEST(WorkingFolder, EachEntryOfAFolderTakenBack) {
  EXPECT_EQ(ReclaimStepFor(true, false), ReclaimStep::kTakeOverAndEmpty);
  // A link to a folder (a junction) is deleted as a link, never entered.
  EXPECT_EQ(ReclaimStepFor(true, true), ReclaimStep::kDelete);
  // A file keeps its own security: it may be a hard link to a system file.
  EXPECT_EQ(ReclaimStepFor(false, false), ReclaimStep::kDelete);
  EXPECT_EQ(ReclaimStepFor(false, true), ReclaimStep::kDelete);
}

TEST(WorkingFolder, FallbackNameCarriesTheRandomBytes) {
  const uint8_t a[kFallbackRandomBytes] = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xCD, 0xEF, 0xFF};
  EXPECT_EQ(FallbackFolderName("C:\\windows\\temp\\dariza", a), "C:\\windows\\temp\\dariza-00017f80abcdefff");
  // Every byte counts: no two of these give the same name, and none is one
  // of the names a user could have guessed before (dariza-1 ... dariza-32).
  std::set<std::string> names;
  for (int i = 0; i < 256; ++i) {
    uint8_t r[kFallbackRandomBytes] = {};
    r[i % kFallbackRandomBytes] = uint8_t(i);
    names.insert(FallbackFolderName("dariza", r));
  }
  EXPECT_EQ(names.size(), 256u);
  for (int n = 1; n <= 32; ++n) EXPECT_EQ(names.count("dariza-" + std::to_string(n)), 0u);
}
