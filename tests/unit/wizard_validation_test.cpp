// The wizard's validation and closing rules on the real setup form: the
// destination folder, the browse button, the password page, the exit
// question and the final sequence, and the registered-product check.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/LoginString.h"
#include "core/PageFlow.h"
#include "core/RegisteredProducts.h"
#include "wizard/SetupForm.h"
#include "wizard_fake_host.h"
#include "wizard_form.h"

namespace dariza {
namespace {

using test::FakeHost;

struct Wizard : test::WizardForm {
  bool Start() { return Prepare(); }
  // A refusal's box, then the focus back on the field.
  bool RefocusedAfterBox(const std::string& field) const {
    return !focus.requests.empty() && focus.Last() == field && focus.requests.back().boxesBefore == host.boxes.size() &&
           !host.boxes.empty();
  }
  void ToPage(int page) {
    while (Page() < page) {
      int before = Page();
      form->NextButton->Click();
      if (Page() == before) break;
    }
  }
};

TEST(WizardFolder, TypedFolderIsStoredThenChecked) {
  struct Case {
    const char* typed;
    bool exists;
    int answer;  // to the existing-folder question
    bool accepted;
    const char* stored;
    const char* box;  // start of the box text; nullptr: no box
    unsigned style;
  } cases[] = {
      {"C:\\Tools\\Filter\\", false, 0, true, "C:\\Tools\\Filter", nullptr, 0},
      {"C:\\Tools\\Filter", false, 0, true, "C:\\Tools\\Filter", nullptr, 0},
      {"\\\\server\\share\\dir", true, kIdYes, false, "\\\\server\\share\\dir", "This is an incorrect", kMbIconInformation},
      {"tools\\filter", true, kIdYes, false, "tools\\filter", "This is an incorrect", kMbIconInformation},
      {"C:\\a\\\\b", false, 0, false, "C:\\a\\\\b", "This is an incorrect", kMbIconInformation},
      {"C:\\Existing\\", true, kIdYes, true, "C:\\Existing", "The directory:\r\nC:\\Existing\r\nalready exists.",
       kMbYesNoQuestion},
      {"C:\\Existing", true, 7, false, "C:\\Existing", "The directory:\r\nC:\\Existing\r\n", kMbYesNoQuestion},
  };
  for (const Case& c : cases) {
    Wizard w;
    if (c.exists) w.host.existingDirs.insert(c.stored);
    if (c.answer) w.host.answers.push_back(c.answer);
    ASSERT_TRUE(w.Start());
    w.ToPage(2);
    w.form->FolderEdit->SetTextFromUser(c.typed);
    w.form->NextButton->Click();
    EXPECT_EQ(w.host.ctx.SetupDir, c.stored) << c.typed;
    EXPECT_EQ(w.Page(), c.accepted ? 4 : 2) << c.typed;
    EXPECT_EQ(w.host.startInstallCalls, c.accepted ? 1 : 0) << c.typed;
    EXPECT_EQ(w.RefocusedAfterBox("FolderEdit"), !c.accepted) << c.typed;
    if (!c.box) {
      EXPECT_TRUE(w.host.boxes.empty()) << c.typed;
      continue;
    }
    ASSERT_FALSE(w.host.boxes.empty()) << c.typed;
    const test::Box& b = w.host.boxes.front();
    EXPECT_EQ(b.text.compare(0, strlen(c.box), c.box), 0) << b.text;
    EXPECT_EQ(b.caption, "Install Lantern Guard");
    EXPECT_EQ(b.style, c.style) << c.typed;
    EXPECT_EQ(w.host.boxes.size(), 1u) << c.typed;
  }
}

// The folder is taken in its normal form once it passed the check: the
// existing-folder question and the installation name that form.
TEST(WizardFolder, AcceptedFolderIsTakenInItsNormalForm) {
  struct Case {
    const char* typed;
    const char* normal;
    bool exists;
    bool accepted;
    const char* stored;
  } cases[] = {
      {"C:\\Tools\\..\\Filter\\", "C:\\Filter", false, true, "C:\\Filter"},
      {"C:\\Tools\\.\\Filter", "C:\\Tools\\Filter", true, true, "C:\\Tools\\Filter"},
      // Refused before it is resolved: a slash, though Windows would turn it round.
      {"C:\\Tools/Filter", "C:\\Tools\\Filter", false, false, "C:\\Tools/Filter"},
  };
  for (const Case& c : cases) {
    Wizard w;
    w.host.fullPaths[FolderFromEdit(c.typed)] = c.normal;
    if (c.exists) {
      w.host.existingDirs.insert(c.normal);
      w.host.answers.push_back(kIdYes);
    }
    ASSERT_TRUE(w.Start());
    w.ToPage(2);
    w.form->FolderEdit->SetTextFromUser(c.typed);
    w.form->NextButton->Click();
    EXPECT_EQ(w.host.ctx.SetupDir, c.stored) << c.typed;
    EXPECT_EQ(w.host.startInstallCalls, c.accepted ? 1 : 0) << c.typed;
    if (c.exists) {
      ASSERT_EQ(w.host.boxes.size(), 1u) << c.typed;
      EXPECT_NE(w.host.boxes[0].text.find(std::string("\r\n") + c.normal + "\r\n"), std::string::npos)
          << w.host.boxes[0].text;
    }
  }
}

TEST(WizardFolder, BrowsingAppendsTheProductFolderOrKeepsTheField) {
  struct Case {
    const char* chosen;
    const char* field;
  } cases[] = {{"D:\\Apps\\", "D:\\Apps\\kaostras"}, {"E:\\", "E:\\kaostras"}, {"", "C:\\Program Files\\Filter"}};
  for (const Case& c : cases) {
    Wizard w;
    w.host.browseResult = c.chosen;
    ASSERT_TRUE(w.Start());
    w.ToPage(2);
    w.form->FolderButton->Click();
    EXPECT_EQ(w.form->FolderEdit->Text(), c.field);
    EXPECT_EQ(w.host.browseTitle, "Where should Lantern Guard be installed?");
    // The folder itself is taken only by the next forward move.
    EXPECT_EQ(w.host.ctx.SetupDir, "C:\\Program Files\\Filter");
  }
}

TEST(WizardPassword, MismatchIsTestedBeforeEmptinessAndCaseCounts) {
  struct Case {
    const char* first;
    const char* confirm;
    int changeResult;
    const char* box;  // nullptr: none
    bool leaves;
  } cases[] = {
      {"Secret", "secret", 0, "The passwords you typed do not match.", false},
      {"", "x", 0, "The passwords you typed do not match.", false},
      {"x", "", 0, "The passwords you typed do not match.", false},
      {"", "", 0, "You must set an administrator password.", false},
      {"12345678901234567890", "12345678901234567890", 0, "The password was changed.", true},
      {"pw", "pw", 3, nullptr, true},
  };
  for (const Case& c : cases) {
    Wizard w;
    w.host.changePassResult = c.changeResult;
    ASSERT_TRUE(w.Start());
    w.ToPage(4);
    ASSERT_EQ(w.Page(), 4);
    w.form->PassEdit->SetTextFromUser(c.first);
    w.form->PassAgainEdit->SetTextFromUser(c.confirm);
    w.form->NextButton->Click();
    EXPECT_EQ(w.Page(), c.leaves ? 5 : 4) << c.first << "/" << c.confirm;
    EXPECT_EQ(w.RefocusedAfterBox("PassEdit"), !c.leaves) << c.first << "/" << c.confirm;
    if (c.box) {
      ASSERT_EQ(w.host.boxes.size(), 1u) << c.first << "/" << c.confirm;
      EXPECT_EQ(w.host.boxes[0].text.compare(0, strlen(c.box), c.box), 0) << w.host.boxes[0].text;
      EXPECT_EQ(w.host.boxes[0].style, kMbIconInformation);
    } else {
      EXPECT_TRUE(w.host.boxes.empty());
    }
    if (c.leaves) {
      ASSERT_EQ(w.host.changePassCalls.size(), 1u);
      EXPECT_EQ(w.host.changePassCalls[0], c.confirm);
    } else {
      EXPECT_TRUE(w.host.changePassCalls.empty());
      // A refusal leaves the entries for the user to correct.
      EXPECT_EQ(w.form->PassEdit->Text(), c.first);
    }
  }
}

TEST(WizardPassword, WithoutTheEntryAnyEntriesPassSilently) {
  Wizard w;
  w.host.changePassAvailable = false;
  ASSERT_TRUE(w.Start());
  w.ToPage(4);
  ASSERT_EQ(w.Page(), 4);
  w.form->PassEdit->SetTextFromUser("a");
  w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 5);
  EXPECT_TRUE(w.host.boxes.empty());
  EXPECT_TRUE(w.host.changePassCalls.empty());
}

TEST(WizardPassword, CountedStringHeaderPrecedesTheCharacters) {
  std::vector<uint8_t> s = MakeCountedString("abc");
  ASSERT_EQ(s.size(), kCountedStringChars + 4);
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 8), (std::vector<uint8_t>{1, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + kCountedStringChars)), "abc");
  std::vector<uint8_t> big = MakeCountedString(std::string(300, 'x'), -1);
  EXPECT_EQ(std::vector<uint8_t>(big.begin(), big.begin() + 8),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0}));
  EXPECT_EQ(big.back(), 0);
}

TEST(WizardClose, ExitQuestionOnTheFirstThreePagesOnly) {
  for (int page = 0; page <= 2; ++page) {
    for (int answer : {kIdYes, 7}) {
      Wizard w;
      ASSERT_TRUE(w.Start());
      w.ToPage(page);
      w.host.answers.push_back(answer);
      w.form->CancelButton->Click();
      ASSERT_EQ(w.host.boxes.size(), 1u) << page;
      EXPECT_EQ(w.host.boxes[0].caption, "Exit Setup");
      EXPECT_EQ(w.host.boxes[0].text,
                "Setup is not complete. If you quit now, the program will not be installed.\r\nExit Setup?");
      EXPECT_EQ(w.host.boxes[0].style, kMbYesNoQuestion);
      EXPECT_EQ(w.form->Closed(), answer == kIdYes) << page;
      EXPECT_EQ(w.host.startInstallCalls + w.host.runSequenceCalls, 0);
    }
  }
}

TEST(WizardClose, InstallingAndPasswordPagesCloseWithoutQuestion) {
  for (PasswordPage prepare : {PasswordPage::Show, PasswordPage::ProductRunning}) {
    Wizard w;
    int pageDuringInstall = -1;
    w.host.prepareResult = prepare;
    bool closedInside = false;
    w.host.onStartInstall = [&](InstallUi*) {
      pageDuringInstall = w.Page();
      w.form->Close();  // as a close request arriving while files are written
      closedInside = w.form->Closed();
    };
    ASSERT_TRUE(w.Start());
    w.ToPage(3);
    EXPECT_EQ(pageDuringInstall, 3);
    EXPECT_TRUE(closedInside);
    EXPECT_TRUE(w.host.boxes.empty());
    EXPECT_EQ(w.host.runSequenceCalls, 0);
  }
  Wizard w;
  ASSERT_TRUE(w.Start());
  w.ToPage(3);
  ASSERT_EQ(w.Page(), 4);
  w.form->Close();
  EXPECT_TRUE(w.form->Closed());
  EXPECT_TRUE(w.host.boxes.empty());
  EXPECT_EQ(w.host.runSequenceCalls, 0);
}

TEST(WizardClose, FinishRunsTheSequenceThenTheRestartOnlyWhenAskedFor) {
  struct Case {
    int writeFailed;
    bool checked;
    int restarts;
  } cases[] = {{0, true, 0}, {1, true, 1}, {1, false, 0}};
  for (const Case& c : cases) {
    Wizard w;
    w.host.prepareResult = PasswordPage::PasswordFilePresent;
    w.host.onStartInstall = [&](InstallUi*) { w.host.ctx.WriteFailed = c.writeFailed; };
    bool cancelDisabledDuringSequence = false;
    w.host.onRunSequence = [&] { cancelDisabledDuringSequence = !w.form->CancelButton->Enabled(); };
    ASSERT_TRUE(w.Start());
    w.ToPage(5);
    ASSERT_EQ(w.Page(), 5);
    w.form->RebootCheck->SetCheckedFromUser(c.checked);
    w.form->CancelButton->Click();
    EXPECT_TRUE(w.form->Closed());
    EXPECT_EQ(w.host.runSequenceCalls, 1);
    EXPECT_TRUE(cancelDisabledDuringSequence);
    EXPECT_EQ(w.host.restartRequests, c.restarts) << c.writeFailed << c.checked;
    EXPECT_TRUE(w.host.boxes.empty());
  }
}

TEST(WizardClose, ASequenceErrorIsShownAndTheWindowClosesWithoutRestart) {
  Wizard w;
  w.host.prepareResult = PasswordPage::PasswordFilePresent;
  w.host.onStartInstall = [&](InstallUi*) { w.host.ctx.WriteFailed = 1; };
  w.host.onRunSequence = [] { throw std::runtime_error("Failed to set data for 'dariza'"); };
  ASSERT_TRUE(w.Start());
  w.ToPage(5);
  w.form->CancelButton->Click();
  EXPECT_TRUE(w.form->Closed());
  ASSERT_EQ(w.host.errors.size(), 1u);
  EXPECT_EQ(w.host.errors[0], "Failed to set data for 'dariza'");
  EXPECT_EQ(w.host.restartRequests, 0);
}

TEST(WizardOldVersion, FindNameByValue) {
  const std::vector<std::string> entries{"Bare", "Alpha=P1", "Beta=", "Gamma=xP1y", "Delta=a=b"};
  EXPECT_EQ(FindNameByValue(entries, ""), "Alpha");
  EXPECT_EQ(FindNameByValue(entries, "P1"), "Alpha");
  EXPECT_EQ(FindNameByValue(entries, "p1"), "");
  EXPECT_EQ(FindNameByValue(entries, "x"), "Gamma");
  EXPECT_EQ(FindNameByValue(entries, "P1y"), "");  // "=" must come right before the value
  EXPECT_EQ(FindNameByValue(entries, "b"), "Delta");
  EXPECT_EQ(FindNameByValue({"Bare", "Other"}, ""), "");
  EXPECT_EQ(FindNameByValue({}, ""), "");
}

TEST(WizardOldVersion, RegisteredProductEntries) {
  EXPECT_EQ(RegisteredProductEntry("A", false, false, ""), "A=");
  EXPECT_EQ(RegisteredProductEntry("A", true, true, "{X}"), "A={X}");
  EXPECT_EQ(RegisteredProductEntry("A", true, false, ""), "A");
  EXPECT_TRUE(IsRegisteredProduct("A", kRegSz, "C:\\A"));
  EXPECT_FALSE(IsRegisteredProduct("A", 2, "C:\\A"));  // REG_EXPAND_SZ
  EXPECT_FALSE(IsRegisteredProduct("A", kRegSz, "C:"));
  EXPECT_FALSE(IsRegisteredProduct("", kRegSz, "C:\\A"));
}

TEST(WizardOldVersion, OnlyTheOneIdentifierStopsTheWizard) {
  struct Case {
    const char* guid;
    std::vector<std::string> entries;
    bool message;  // with a "setup_OldVersionFound" line
    bool goesOn;
    const char* text;
  } cases[] = {
      {"", {"Old="}, false, true, nullptr},
      {"{544606ec-db4b-42ea-0001-941a577267cc}", {"Old="}, false, true, nullptr},
      {kOldVersionGuid, {"Bare"}, false, true, nullptr},
      {kOldVersionGuid, {"Bare", "Old=", "Other={G}"}, false, false,
       "An earlier product is installed: Old. Remove it before installing."},
      {kOldVersionGuid, {"Mine={G}"}, true, false, "Found Mine, 100%"},
  };
  for (const Case& c : cases) {
    Wizard w;
    w.host.ctx.ProductGuid = c.guid;
    w.host.registered = c.entries;
    if (c.message) w.host.Set(" setup_OldVersionFound", "Found %s, 100%%");
    EXPECT_EQ(w.Start(), c.goesOn) << c.guid;
    if (c.goesOn) {
      EXPECT_TRUE(w.host.boxes.empty());
      continue;
    }
    ASSERT_EQ(w.host.boxes.size(), 1u);
    EXPECT_EQ(w.host.boxes[0].text, c.text);
    EXPECT_EQ(w.host.boxes[0].caption, "Install Lantern Guard");
    EXPECT_EQ(w.host.boxes[0].style, kMbIconInformation);
  }
}

}  // namespace
}  // namespace dariza
