// The wizard's page flow on the real setup form, run without a window: page
// moves with skipping, button and header states, the entry actions, the
// installation's errors and the completion page.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/PageFlow.h"
#include "wizard/SetupForm.h"
#include "wizard_fake_host.h"
#include "wizard_form.h"

namespace dariza {
namespace {

using test::FakeHost;

struct Wizard : test::WizardForm {
  void Start() { ASSERT_TRUE(Prepare()); }
};

TEST(WizardTargetPage, SkipsOneEmptyCaptionInTheDirectionOfTheMove) {
  const std::vector<std::string> all{"Welcome", "License", "Destination", "Installing", "Password", "CompleteReboot"};
  std::vector<std::string> noLicence = all, noPassword = all;
  noLicence[1] = "";
  noPassword[4] = "";
  struct Case {
    const std::vector<std::string>* captions;
    int from, direction, to;
  } cases[] = {
      {&all, 0, +1, 1},       {&all, 2, -1, 1},        {&noLicence, 0, +1, 2}, {&noLicence, 2, -1, 0},
      {&noPassword, 3, +1, 5}, {&noPassword, 5, -1, 3}, {&all, 0, -1, -1},      {&all, 5, +1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TargetPage(*c.captions, c.from, c.direction), c.to) << c.from << " " << c.direction;
}

TEST(WizardTargetPage, ButtonsAndHeaderBandPerPage) {
  // Back on the licence and folder pages only, Next everywhere but the
  // completion page, the header band everywhere but the welcome page.
  const struct {
    int page;
    bool prev, next, head;
  } pages[] = {
      {0, false, true, false}, {1, true, true, true},  {2, true, true, true},
      {3, false, true, true},  {4, false, true, true}, {5, false, false, true},
  };
  ASSERT_EQ(std::size(pages), size_t(kPageCount));
  for (const auto& want : pages) {
    PageButtons b = ButtonsFor(want.page);
    EXPECT_EQ(b.prevEnabled, want.prev) << want.page;
    EXPECT_EQ(b.nextEnabled, want.next) << want.page;
    EXPECT_EQ(b.headVisible, want.head) << want.page;
  }
}

TEST(WizardHeader, SplitsAtTheFirstCommaWithTheProductNameFilledIn) {
  struct Case {
    const char* text;
    const char* title;
    const char* description;
  } cases[] = {
      {"Password, $name is password protected.", "Password", " Lantern is password protected."},
      {"Select,Where should $NAME go, really?", "Select", "Where should Lantern go, really?"},
      {"Only a title $name", "Only a title Lantern", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    PageHeader h = SplitHeader(c.text, "Lantern");
    EXPECT_EQ(h.title, c.title) << c.text;
    EXPECT_EQ(h.description, c.description) << c.text;
  }
}

TEST(WizardPages, FirstViewIsTheWelcomePageWithoutHeaderBand) {
  Wizard w;
  w.Start();
  EXPECT_EQ(w.Page(), 0);
  EXPECT_FALSE(w.form->HeadPanel->Visible());
  EXPECT_FALSE(w.form->PrevButton->Enabled());
  EXPECT_TRUE(w.form->NextButton->Enabled());
  EXPECT_TRUE(w.form->CancelButton->Enabled());
  EXPECT_FALSE(w.form->FolderInstalled->Visible());
  EXPECT_FALSE(w.form->DescLabel->Visible());
  EXPECT_TRUE(w.form->RebootCheck->Checked());
  EXPECT_EQ(w.form->Caption(), "Install Lantern Guard");
  EXPECT_EQ(w.form->NextButton->Caption(), "&Next >");
}

// Measured again at another resolution, a caption that now wraps moves what
// lies below it, and one that fits again gives the designed place back.
TEST(WizardPages, ARescaledLayoutPlacesTheTextsBelowTheWrappedCaptionsAgain) {
  Wizard w;
  w.Start();
  const ui::Bounds welcome2 = w.form->Welcome2->GetBounds(), bar = w.form->InstallPB->GetBounds();
  w.form->Welcome1->ApplyMeasuredSize(300, 40, 20);
  w.form->InstallLabel->ApplyMeasuredSize(430, 26, 13);
  w.form->Rescaled();
  EXPECT_EQ(w.form->Welcome2->GetBounds().top, welcome2.top + 20);
  EXPECT_EQ(w.form->InstallPB->GetBounds().top, bar.top + 13);
  EXPECT_EQ(w.form->InstallPB->GetBounds().height, bar.height);
  w.form->Welcome1->ApplyMeasuredSize(300, 20, 0);
  w.form->InstallLabel->ApplyMeasuredSize(300, 13, 0);
  w.form->Rescaled();
  EXPECT_EQ(w.form->Welcome2->GetBounds(), welcome2);
  EXPECT_EQ(w.form->InstallPB->GetBounds(), bar);
}

TEST(WizardPages, ForwardAndBackThroughTheFirstThreePages) {
  Wizard w;
  w.Start();
  w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 1);
  EXPECT_TRUE(w.form->HeadPanel->Visible());
  EXPECT_TRUE(w.form->PrevButton->Enabled());
  EXPECT_EQ(w.form->PageLabel->Caption(), "License Agreement");
  EXPECT_EQ(w.form->DescLabel->Caption(), "Please read the following important information before continuing.");
  EXPECT_EQ(w.form->NextButton->Caption(), "I &Accept");

  w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 2);
  EXPECT_EQ(w.form->DescLabel->Caption(), "Where should Lantern Guard be installed?");
  EXPECT_EQ(w.form->NextButton->Caption(), "&Install");

  w.form->PrevButton->Click();
  w.form->PrevButton->Click();
  EXPECT_EQ(w.Page(), 0);
  EXPECT_FALSE(w.form->HeadPanel->Visible());
  EXPECT_FALSE(w.form->PrevButton->Enabled());
  // The empty welcome header leaves both labels empty.
  EXPECT_EQ(w.form->PageLabel->Caption(), "");
  EXPECT_EQ(w.form->DescLabel->Caption(), "");
  EXPECT_EQ(w.form->NextButton->Caption(), "&Next >");
  EXPECT_EQ(w.host.startInstallCalls, 0);
}

TEST(WizardPages, WithoutLicenceTextTheLicencePageIsPassedBothWays) {
  Wizard w;
  w.host.ctx.LicenseText = "";
  w.Start();
  w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 2);
  EXPECT_TRUE(w.form->PrevButton->Enabled());
  w.form->PrevButton->Click();
  EXPECT_EQ(w.Page(), 0);
  EXPECT_FALSE(w.form->PrevButton->Enabled());
}

TEST(WizardPages, LicenceWithoutAcceptTextKeepsTheNextCaption) {
  Wizard w;
  w.host.Drop(" setup_AcceptBtn");
  w.Start();
  w.form->NextButton->Click();
  EXPECT_EQ(w.form->NextButton->Caption(), "&Next >");
}

// The installation runs on entering page 3; the move goes on by itself.
TEST(WizardPages, InstallationLeadsToThePasswordPageOrPastIt) {
  struct Case {
    const char* initpwd;  // nullptr: no such line
    PasswordPage prepare;  // PreparePassword's answer
    int page;
  } cases[] = {{"1", PasswordPage::Show, 4},
               {"1", PasswordPage::ProductRunning, 5},
               {"1", PasswordPage::PasswordFilePresent, 5},
               {"1", PasswordPage::LoginLibraryNotLoaded, 5},
               {"0", PasswordPage::Show, 5},
               {" 1", PasswordPage::Show, 5},
               {nullptr, PasswordPage::Show, 5}};
  for (const Case& c : cases) {
    Wizard w;
    if (c.initpwd)
      w.host.Set("initpwd", c.initpwd);
    else
      w.host.Drop("initpwd");
    w.host.prepareResult = c.prepare;
    w.Start();
    w.form->NextButton->Click();
    w.form->NextButton->Click();
    w.form->NextButton->Click();  // Install
    EXPECT_EQ(w.host.startInstallCalls, 1);
    EXPECT_EQ(w.Page(), c.page) << (c.initpwd ? c.initpwd : "(none)") << " " << int(c.prepare);
    EXPECT_TRUE(w.host.boxes.empty());
  }
}

TEST(WizardPages, BeginInstallLocksTheWizardAndTheExtractionDrivesTheBar) {
  Wizard w;
  w.host.onStartInstall = [&](InstallUi* ui) {
    ASSERT_EQ(ui, w.form.get());
    int drawnBefore = w.host.processMessageCalls;
    ui->BeginInstall();
    EXPECT_FALSE(w.form->NextButton->Enabled());
    EXPECT_FALSE(w.form->CancelButton->Enabled());
    EXPECT_FALSE(w.host.closeCommandEnabled);
    EXPECT_GT(w.host.processMessageCalls, drawnBefore);
    ui->SetProgressMax(3);
    for (int i = 0; i < 2; ++i) ui->StepProgress();
    EXPECT_EQ(w.form->InstallPB->Position(), 2);
    EXPECT_EQ(w.form->InstallPB->Max(), 3);
  };
  w.Start();
  for (int i = 0; i < 3; ++i) w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 4);
  // On the password page only Next leads on.
  EXPECT_FALSE(w.form->PrevButton->Enabled());
  EXPECT_FALSE(w.form->CancelButton->Enabled());
  EXPECT_TRUE(w.form->NextButton->Enabled());
  EXPECT_EQ(w.form->PageLabel->Caption(), "Password");
  EXPECT_EQ(w.form->DescLabel->Caption(), " Lantern Guard is password protected.");
}

TEST(WizardPages, PagesAreDrawnBeforeTheInstallationStarts) {
  Wizard w;
  int drawnAtStart = -1;
  w.host.onStartInstall = [&](InstallUi*) {
    drawnAtStart = w.host.processMessageCalls;
    EXPECT_EQ(w.Page(), 3);
    EXPECT_EQ(w.form->PageLabel->Caption(), "Installing");
  };
  w.Start();
  w.form->NextButton->Click();
  w.form->NextButton->Click();
  int before = w.host.processMessageCalls;
  w.form->NextButton->Click();
  EXPECT_GT(drawnAtStart, before);
}

TEST(WizardPages, AnInstallationErrorIsShownAndLetsTheUserLeaveWithoutQuestion) {
  Wizard w;
  w.host.onStartInstall = [&](InstallUi* ui) {
    ui->BeginInstall();
    throw std::runtime_error("Stream read error");
  };
  w.Start();
  for (int i = 0; i < 3; ++i) w.form->NextButton->Click();
  EXPECT_EQ(w.Page(), 3);
  ASSERT_EQ(w.host.errors.size(), 1u);
  EXPECT_EQ(w.host.errors[0], "Stream read error");
  EXPECT_TRUE(w.form->CancelButton->Enabled());
  EXPECT_FALSE(w.form->NextButton->Enabled());
  EXPECT_TRUE(w.host.closeCommandEnabled);
  // The focus stays on the bar; Tab goes on from it to the one button left.
  EXPECT_EQ(w.focus.Last(), "InstallPB");
  EXPECT_EQ(w.form->TabSequence(), (std::vector<ui::Component*>{w.form->InstallPB, w.form->CancelButton}));
  w.form->CancelButton->Click();
  EXPECT_TRUE(w.form->Closed());
  EXPECT_TRUE(w.host.boxes.empty());
  EXPECT_EQ(w.host.runSequenceCalls, 0);
}

TEST(WizardPages, CompletionPageAfterAFullInstallation) {
  Wizard w;
  w.host.prepareResult = PasswordPage::ProductRunning;
  w.Start();
  for (int i = 0; i < 3; ++i) w.form->NextButton->Click();
  ASSERT_EQ(w.Page(), 5);
  EXPECT_FALSE(w.form->RebootCheck->Visible());
  EXPECT_EQ(w.form->Complete->Caption(),
            "Installation completed.\r\n\r\nThis program can be called up by the shortcut icon.");
  EXPECT_FALSE(w.form->PrevButton->Visible());
  EXPECT_FALSE(w.form->NextButton->Visible());
  EXPECT_EQ(w.form->CancelButton->Caption(), "&Finish");
  EXPECT_TRUE(w.form->CancelButton->Enabled());
  EXPECT_EQ(w.form->PageLabel->Caption(), "Complete Setup");
}

TEST(WizardPages, CompletionPageAnnouncesTheRestartWhenFilesWereNotWritten) {
  Wizard w;
  w.host.prepareResult = PasswordPage::ProductRunning;
  w.host.onStartInstall = [&](InstallUi*) { w.host.ctx.WriteFailed = 1; };
  w.host.Set("#setup_CompleteReboot", "Restart for $NAME.<br>Now?");
  w.Start();
  for (int i = 0; i < 3; ++i) w.form->NextButton->Click();
  ASSERT_EQ(w.Page(), 5);
  EXPECT_TRUE(w.form->RebootCheck->Visible());
  EXPECT_TRUE(w.form->RebootCheck->Checked());
  // Read as it stands: "$name" filled in, "<br>" left alone.
  EXPECT_EQ(w.form->Complete->Caption(), "Restart for Lantern Guard.<br>Now?");
}

TEST(WizardPages, AlreadyInstalledLocksTheFolderAndInstallsAtOnce) {
  Wizard w;
  w.host.ctx.AlreadyInstalled = true;
  w.host.ctx.SetupDir = "D:\\Registered";
  w.host.existingDirs.insert("D:\\Registered");
  w.Start();
  EXPECT_EQ(w.form->FolderEdit->Text(), "...");
  EXPECT_FALSE(w.form->FolderEdit->Enabled());
  EXPECT_FALSE(w.form->FolderButton->Enabled());
  EXPECT_TRUE(w.form->FolderInstalled->Visible());
  for (int i = 0; i < 3; ++i) w.form->NextButton->Click();
  EXPECT_EQ(w.host.startInstallCalls, 1);
  EXPECT_EQ(w.host.ctx.SetupDir, "D:\\Registered");
  EXPECT_TRUE(w.host.boxes.empty());
}

// Each page change puts the focus on the page's first enabled control in
// tab order; the installation runs with it on the progress bar.
TEST(WizardFocus, EachPageChangeFocusesItsFirstEnabledControl) {
  Wizard w;
  std::string duringInstall;
  w.host.onStartInstall = [&](InstallUi* ui) {
    ui->BeginInstall();
    duringInstall = w.focus.Last();
  };
  w.Start();
  EXPECT_EQ(w.focus.Last(), "");  // the window, once shown, focuses its first control itself
  struct Step {
    ui::Button* button;
    int page;
    const char* focus;
  } steps[] = {
      {w.form->NextButton, 1, "License"},
      {w.form->NextButton, 2, "FolderEdit"},
      {w.form->PrevButton, 1, "License"},
      {w.form->PrevButton, 0, "NextButton"},  // Back is disabled on the first page
      {w.form->NextButton, 1, "License"},
      {w.form->NextButton, 2, "FolderEdit"},
      {w.form->NextButton, 4, "PassEdit"},
  };
  for (const Step& s : steps) {
    s.button->Click();
    ASSERT_EQ(w.Page(), s.page);
    EXPECT_EQ(w.focus.Last(), s.focus) << s.page;
  }
  EXPECT_EQ(duringInstall, "InstallPB");
  w.form->PassEdit->SetTextFromUser("pw");
  w.form->PassAgainEdit->SetTextFromUser("pw");
  w.form->NextButton->Click();
  ASSERT_EQ(w.Page(), 5);
  // A fresh installation: the check box is hidden, so Finish.
  EXPECT_EQ(w.focus.Last(), "CancelButton");
}

TEST(WizardFocus, LockedFolderPageAndRestartOffer) {
  Wizard w;
  w.host.ctx.AlreadyInstalled = true;
  w.host.prepareResult = PasswordPage::ProductRunning;  // the password page is passed over
  w.host.onStartInstall = [&](InstallUi*) { w.host.ctx.WriteFailed = 1; };
  w.Start();
  w.form->NextButton->Click();
  w.form->NextButton->Click();
  ASSERT_EQ(w.Page(), 2);
  // Field and browse button take no input: Back is the first that does.
  EXPECT_EQ(w.focus.Last(), "PrevButton");
  w.form->NextButton->Click();
  ASSERT_EQ(w.Page(), 5);
  EXPECT_EQ(w.focus.Last(), "RebootCheck");
}

}  // namespace
}  // namespace dariza
