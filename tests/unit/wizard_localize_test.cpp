// Form localisation: which caption lines reach which component, with what
// text and font.
#include <gtest/gtest.h>

#include "restext/LocalizeForm.h"
#include "ui/Controls.h"
#include "wizard/SetupForm.h"
#include "wizard_fake_host.h"

namespace dariza {
namespace {

struct SmallForm : ui::Form {
  ui::Label* folder2;
  ui::Edit* edit;
  ui::ListView* list;
  ui::Label* untouched;
  SmallForm() : ui::Form("setup") {
    SetCaption("SetupForm");
    folder2 = Make<ui::Label>(this, "Folder2", ui::Bounds{}, ui::Label::Style{});
    edit = Make<ui::Edit>(this, "FolderEdit", ui::Bounds{});
    edit->SetText("typed");
    list = Make<ui::ListView>(this, "Columns", ui::Bounds{}, 3);
    untouched = Make<ui::Label>(this, "Untouched", ui::Bounds{}, ui::Label::Style{});
  }
};

LocalizeSource Source(std::vector<std::string> lines) {
  LocalizeSource s;
  s.bound = true;
  s.lines = std::move(lines);
  s.iconTitleFont.name = "IconTitle";
  s.iconTitleFont.height = -12;
  s.productName = "Lantern";
  s.version = "2.4";
  return s;
}

TEST(LocalizeForm, CaptionInAnyCaseTitlesTheForm) {
  for (const char* line : {"#setup_Caption=Install ", "#setup_caption=Install ", "#setup_CAPTION=Install "}) {
    SmallForm f;
    LocalizeForm(f, "setup", Source({line}));
    EXPECT_EQ(f.Caption(), "Install ") << line;
    EXPECT_EQ(f.GetFont().name, "IconTitle") << line;
    // Components that follow the form's font follow it there too.
    EXPECT_EQ(f.untouched->GetFont().name, "IconTitle");
  }
}

TEST(LocalizeForm, FormNameMatchesExactlyComponentNameInAnyCase) {
  SmallForm f;
  LocalizeForm(f, "setup", Source({"#Setup_Folder2=wrong form", "#SETUP_Folder2=wrong form", "#setup_FOLDER2=right"}));
  EXPECT_EQ(f.folder2->Caption(), "right");
}

TEST(LocalizeForm, NothingAfterTheFirstSectionHeader) {
  SmallForm f;
  LocalizeForm(f, "setup", Source({"#setup_Folder2=before", "[setup]", "#setup_Folder2=after", "#setup_Caption=T"}));
  EXPECT_EQ(f.folder2->Caption(), "before");
  EXPECT_EQ(f.Caption(), "SetupForm");
}

TEST(LocalizeForm, LineWithoutEqualsSignEmptiesTheCaption) {
  SmallForm f;
  LocalizeForm(f, "setup", Source({"#setup_Folder2"}));
  EXPECT_EQ(f.folder2->Caption(), "");
  EXPECT_EQ(f.folder2->GetFont().name, "IconTitle");
}

TEST(LocalizeForm, ListViewColumnsFromCommaSeparatedPieces) {
  struct Case {
    const char* value;
    std::vector<std::string> columns;
  } cases[] = {{"#setup_Columns=Name,Size", {"Name", "Size", ""}},
               {"#setup_Columns=a,b,c,d", {"a", "b", "c"}},
               {"#setup_Columns=", {"", "", ""}}};
  for (const Case& c : cases) {
    SmallForm f;
    LocalizeForm(f, "setup", Source({c.value}));
    EXPECT_EQ(f.list->Columns(), c.columns) << c.value;
    EXPECT_EQ(f.list->GetFont().name, "IconTitle");
  }
}

TEST(LocalizeForm, PlaceholdersAndLineBreaks) {
  SmallForm f;
  LocalizeForm(f, "setup", Source({"#setup_Folder2=$NAME($Ver)<BR>next<br>line"}));
  EXPECT_EQ(f.folder2->Caption(), "Lantern(2.4)\r\nnext\r\nline");
}

TEST(LocalizeForm, TargetsWithoutCaptionGetOnlyTheFont) {
  SmallForm f;
  LocalizeForm(f, "setup", Source({"#setup_FolderEdit=ignored", "#setup_Nobody=x", "#setup_=x"}));
  EXPECT_EQ(f.edit->Text(), "typed");
  EXPECT_EQ(f.edit->GetFont().name, "IconTitle");
  EXPECT_EQ(f.GetFont().name, "MS Sans Serif");
}

TEST(LocalizeForm, UnboundLibraryChangesNothing) {
  SmallForm f;
  LocalizeSource s = Source({"#setup_Caption=T", "#setup_Folder2=x"});
  s.bound = false;
  LocalizeForm(f, "setup", s);
  EXPECT_EQ(f.Caption(), "SetupForm");
  EXPECT_EQ(f.folder2->Caption(), "Folder2");
}

// A "<br>" in capitals breaks a caption line but stays in a message.
TEST(LocalizeForm, CapitalBreakInCaptionsButNotInMessages) {
  test::FakeHost host;
  host.Set("#setup_Welcome1", "Hello<BR>there");
  host.Set(" setup_License", "Terms<BR>one,Read<br>this");
  TSetupForm form(host);
  ASSERT_TRUE(form.PrepareWizard());
  EXPECT_EQ(form.Welcome1->Caption(), "Hello\r\nthere");
  form.NextButton->Click();
  EXPECT_EQ(form.PageLabel->Caption(), "Terms<BR>one");
  EXPECT_EQ(form.DescLabel->Caption(), "Read\r\nthis");
}

TEST(SetupFormLook, FontsAfterPreparation) {
  test::FakeHost host;
  TSetupForm form(host);
  ASSERT_TRUE(form.PrepareWizard());
  // The form took the status font, then the icon-title font by its caption line.
  EXPECT_EQ(form.GetFont().name, "Icon Title");
  EXPECT_EQ(form.PageLabel->GetFont().name, "Icon Title");
  EXPECT_TRUE(form.PageLabel->GetFont().Bold());
  EXPECT_EQ(form.PageLabel->GetFont().height, -21);  // 16 point at 96 dpi
  EXPECT_TRUE(form.Welcome1->GetFont().Bold());
  EXPECT_EQ(form.Welcome1->GetFont().height, -16);  // 12 point
  EXPECT_EQ(form.License->GetFont(), form.GetFont());
  EXPECT_FALSE(form.License->ParentFont());
  EXPECT_EQ(form.License->Text(), "Licence text");
  // A label without a caption line follows the form.
  EXPECT_TRUE(form.Folder2->ParentFont());
}

TEST(SetupFormLook, WithoutLibraryTheDesignCaptionsStay) {
  test::FakeHost host;
  host.bound = false;
  TSetupForm form(host);
  ASSERT_TRUE(form.PrepareWizard());
  EXPECT_EQ(form.Caption(), "SetupFormLantern Guard");
  EXPECT_EQ(form.GetFont().name, "Status");
  EXPECT_EQ(form.Welcome1->Caption(), "Welcome1");
  EXPECT_EQ(form.FolderButton->Caption(), "Select...");
  EXPECT_EQ(form.NextButton->Caption(), "Next");
  EXPECT_EQ(form.Complete->Caption(), "Installation completed.\r\nThis program can be called up by the shortcut icon.");
  // Without "initpwd" the password page is skipped.
  EXPECT_EQ(form.NB->PageAt(4)->Caption(), "");
}

}  // namespace
}  // namespace dariza
