// The installer's access lists, read back entry by entry from their SDDL,
// and the single-instance decision over what the system answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AccessLists.h"

using namespace dariza;

namespace {

// "D:P(...)(...)" split into its flags and entries (no nested parentheses
// occur in these lists).
struct Dacl {
  std::string owner, flags;
  std::vector<std::string> aces;
};

Dacl Parse(const std::string& sddl) {
  Dacl d;
  std::string rest = sddl;
  if (rest.rfind("O:", 0) == 0) {
    const size_t end = rest.find("D:");
    d.owner = rest.substr(2, end - 2);
    rest = rest.substr(end);
  }
  EXPECT_EQ(rest.rfind("D:", 0), 0u) << sddl;
  const size_t open = rest.find('(');
  d.flags = rest.substr(2, open - 2);
  for (size_t at = open; at != std::string::npos && at < rest.size();) {
    const size_t close = rest.find(')', at);
    d.aces.push_back(rest.substr(at + 1, close - at - 1));
    at = rest.find('(', close);
  }
  return d;
}

const std::vector<std::string> kFolderEntries = {
    "A;OICI;FA;;;SY",        // SYSTEM: full control, for every file and folder inside
    "A;OICI;FA;;;BA",        // the administrators: the same
    "A;OICI;0x1200a9;;;BU",  // the ordinary accounts: read and execute, nothing else
};

}  // namespace

TEST(AccessLists, FoldersAreProtectedAndOnlySystemAndAdministratorsWrite) {
  const Dacl install = Parse(kInstallFolderSddl);
  EXPECT_EQ(install.owner, "");  // set apart, on an existing folder only
  EXPECT_EQ(install.flags, "P");  // the parent's entries (a drive root's Authenticated Users) do not reach it
  EXPECT_EQ(install.aces, kFolderEntries);
  const Dacl work = Parse(kWorkingFolderSddl);
  EXPECT_EQ(work.owner, "BA");
  EXPECT_EQ(work.flags, "P");
  EXPECT_EQ(work.aces, kFolderEntries);
  // The ordinary accounts' mask: no write, append, extended-attribute or
  // attribute write, delete-child, DELETE, WRITE_DAC, WRITE_OWNER or generic bit.
  const std::string& users = install.aces[2];
  const unsigned long mask = std::stoul(users.substr(users.find(";0x") + 1, 8), nullptr, 16);
  EXPECT_EQ(mask & (0x2u | 0x4u | 0x10u | 0x100u | 0x40u | 0x10000u | 0x40000u | 0x80000u | 0xF0000000u), 0u)
      << users;
  EXPECT_EQ(mask & 0x1u, 0x1u);   // read data / list
  EXPECT_EQ(mask & 0x20u, 0x20u);  // execute / traverse
}

TEST(AccessLists, MutexesOpenOnlyToSystemAndAdministrators) {
  const Dacl m = Parse(kMutexSddl);
  EXPECT_EQ(m.flags, "P");
  EXPECT_EQ(m.aces, (std::vector<std::string>{"A;;GA;;;SY", "A;;GA;;;BA"}));
}

TEST(SingleInstance, WhatEachMutexAnswerMeans) {
  EXPECT_FALSE(MutexMeansAnother(true, 0));
  EXPECT_TRUE(MutexMeansAnother(true, 183));   // there already
  EXPECT_TRUE(MutexMeansAnother(false, 5));    // there, another account's: its list keeps this one out
  EXPECT_FALSE(MutexMeansAnother(false, 87));  // not made for some other reason: no one else holds it
  EXPECT_FALSE(MutexMeansAnother(true, 5));
}

namespace {

// Answers from a table; records which calls were made, in order.
class FakeCalls : public InstanceCalls {
 public:
  MutexAnswer session, named, global;
  bool ns = true, taken = false;
  std::string made;

  MutexAnswer SessionMutex() override { return made += "s", session; }
  bool PrivateNamespace() override { return made += "p", ns; }
  MutexAnswer NamespacedMutex() override { return made += "n", named; }
  MutexAnswer GlobalMutex() override { return made += "g", global; }
  bool GlobalNameTaken() override { return made += "t", taken; }
};

}  // namespace

TEST(SingleInstance, SessionNamespaceAndGlobalName) {
  const MutexAnswer fresh{true, 0}, exists{true, 183}, denied{false, 5}, failed{false, 87};
  using N = InstanceVerdict::Note;
  struct Case {
    const char* what;
    bool sessionZero, windows6;
    MutexAnswer session, named, global;
    bool ns, taken;
    bool another;
    N note;
    const char* calls;
  } cases[] = {
      {"alone on Windows 10", false, true, fresh, fresh, fresh, true, false, false, N::kNone, "spnt"},
      {"another in this session", false, true, exists, fresh, fresh, true, false, true, N::kNone, "s"},
      {"another account's in this session", false, true, denied, fresh, fresh, true, false, true, N::kNone, "s"},
      {"another in another session", false, true, fresh, exists, fresh, true, false, true, N::kNone, "spn"},
      {"another account's in another session", false, true, fresh, denied, fresh, true, false, true, N::kNone,
       "spn"},
      // Any account may hold the old global name: it stops nothing, it is noted.
      {"squatter on the global name", false, true, fresh, fresh, denied, true, true, false, N::kSquatter, "spnt"},
      // In session 0 the session's name is that global name.
      {"squatter in session 0", true, true, denied, fresh, fresh, true, false, false, N::kSquatter, "spn"},
      {"session 0, another installer", true, true, exists, exists, fresh, true, false, true, N::kNone, "spn"},
      {"session 0 alone", true, true, fresh, fresh, fresh, true, false, false, N::kNone, "spnt"},
      // XP: the global name, as ever; in session 0 the session's name is it.
      {"XP alone", false, false, fresh, fresh, fresh, true, false, false, N::kNone, "sg"},
      {"XP, global name held", false, false, fresh, fresh, exists, true, false, true, N::kNone, "sg"},
      {"XP, global name denied", false, false, fresh, fresh, denied, true, false, true, N::kNone, "sg"},
      {"XP session 0, name held", true, false, exists, fresh, fresh, true, false, true, N::kNone, "s"},
      {"XP session 0 alone", true, false, fresh, fresh, fresh, true, false, false, N::kNone, "s"},
      // Windows 6 without the namespace: the global name, and the log says so.
      {"no namespace", false, true, fresh, fresh, fresh, false, false, false, N::kNoNamespace, "spg"},
      {"no namespace, global name held", false, true, fresh, fresh, exists, false, false, true, N::kNoNamespace,
       "spg"},
      {"namespaced mutex not made", false, true, fresh, failed, fresh, true, false, false, N::kNoNamespace, "spng"},
      {"no namespace in session 0, name held", true, true, exists, fresh, fresh, false, false, true,
       N::kNoNamespace, "sp"},
  };
  for (const Case& c : cases) {
    FakeCalls calls;
    calls.session = c.session;
    calls.named = c.named;
    calls.global = c.global;
    calls.ns = c.ns;
    calls.taken = c.taken;
    const InstanceVerdict v = DecideSingleInstance(calls, c.sessionZero, c.windows6);
    EXPECT_EQ(v.another, c.another) << c.what;
    EXPECT_EQ(v.note, c.note) << c.what;
    EXPECT_EQ(calls.made, c.calls) << c.what;
  }
}
