// The wizard window's components, its preparation, page flow, validation
// and closing rules.
#include "wizard/SetupForm.h"

#include <exception>

#include "core/PageFlow.h"
#include "core/RegisteredProducts.h"
#include "core/WinPath.h"
#include "wizard/BuiltinPictures.h"
#include "core/ResSettings.h"

namespace dariza {

using ui::Bounds;
using ui::Label;

namespace {

Label::Style Auto(bool transparent = false, int wrapWidth = 0) {
  return Label::Style{true, false, transparent, Label::Align::Left, wrapWidth};
}
Label::Style Wrapped(bool transparent = false) { return Label::Style{false, true, transparent, Label::Align::Left}; }
Label::Style AutoRight() { return Label::Style{true, false, false, Label::Align::Right}; }

// Where the texts below the two auto-size captions that carry the product
// name lie while those captions fit on one line.
constexpr Bounds kWelcome2Bounds{176, 72, 332, 200};
constexpr Bounds kWelcomeShapeBounds{165, 0, 355, 300};
constexpr Bounds kInstallPBBounds{40, 144, 438, 16};

// A caption wrapped onto more lines moves what lies below it down by as much
// as it grew; with a caption that fits, the design's place is kept.
void PlaceBelow(const Label& caption, ui::Component& below, Bounds design) {
  design.top += caption.WrapGrowth();
  below.SetBounds(design);
}

}  // namespace

TSetupForm::TSetupForm(WizardHost& host) : ui::Form("SetupForm"), host_(host), ctx_(host.Context()) {
  SetBounds(Bounds{0, 0, 520, 345});  // the client area
  SetCaption("SetupForm");

  // Children are made in the order they are read, which is the window
  // order that Tab, the keyboard and assistive technology follow: the
  // header band first, then the page, the bevel and the buttons; on each
  // page a label directly before the field it names. Where two overlap,
  // the one made first lies on top, so a backdrop (the welcome page's white
  // shape) comes after what lies on it: the header band over the top 69
  // pixels of the notebook.
  HeadPanel = Make<ui::Panel>(this, "HeadPanel", Bounds{0, 0, 520, 69});
  HeadPanel->SetColor(ui::kWindow);
  HeadPanel->SetVisible(false);
  HeadPanel->SetTabOrder(1);
  PageLabel = Make<Label>(HeadPanel, "PageLabel", Bounds{32, 16, 60, 13}, Auto());
  DescLabel = Make<Label>(HeadPanel, "DescLabel", Bounds{40, 40, 60, 13}, Auto());
  DescLabel->SetVisible(false);
  HeadImage = Make<ui::Picture>(HeadPanel, "HeadImage", Bounds{445, 1, 64, 64}, true);
  HeadImage->SetImage(BuiltinHeadPicture());
  HeadBevel = Make<ui::Bevel>(HeadPanel, "HeadBevel", Bounds{0, 67, 520, 2}, ui::Bevel::Shape::BottomLine);

  NB = Make<ui::Notebook>(this, "NB", Bounds{0, 0, 520, 300});
  NB->SetTabOrder(0);
  for (const char* caption : {"Welcome", "License", "Destination", "Installing", "Password", "CompleteReboot"})
    NB->AddPage(*this, caption);
  ui::Page* const* pg = NB->Pages().data();

  LeftImage = Make<ui::Picture>(pg[0], "LeftImage", Bounds{0, 0, 165, 300}, false);
  LeftImage->SetImage(BuiltinWelcomePicture());
  // The welcome title has the white area to the right of the picture, up to
  // the page's edge; a longer one wraps within it.
  const Bounds title{176, 32, 69, 20};
  Welcome1 = Make<Label>(pg[0], "Welcome1", title, Auto(true, kWelcomeShapeBounds.Right() - title.left));
  ui::Font bold12 = GetFont();
  bold12.SetSize(12);
  bold12.SetBold(true);
  Welcome1->SetFont(bold12);
  Welcome2 = Make<Label>(pg[0], "Welcome2", kWelcome2Bounds, Wrapped(true));
  WelcomeShape = Make<ui::Shape>(pg[0], "WelcomeShape", kWelcomeShapeBounds, ui::kWhite, ui::kWhite);

  // The licence box's label is the page's title in the header band.
  License = Make<ui::RichText>(pg[1], "License", Bounds{40, 87, 438, 192});
  License->SetTabOrder(0);
  License->SetLabelledBy(PageLabel);

  FolderIcon = Make<ui::Picture>(pg[2], "FolderIcon", Bounds{40, 88, 32, 32}, true);
  FolderIcon->SetImage(BuiltinFolderIcon());
  Folder2 = Make<Label>(pg[2], "Folder2", Bounds{88, 105, 405, 41}, Wrapped());
  FolderEdit = Make<ui::Edit>(pg[2], "FolderEdit", Bounds{40, 152, 353, 21});
  FolderEdit->SetTabOrder(0);
  FolderEdit->SetLabelledBy(Folder2);
  FolderButton = Make<ui::Button>(pg[2], "FolderButton", Bounds{400, 150, 81, 23}, "Select...");
  FolderButton->SetTabOrder(1);
  FolderInstalled = Make<Label>(pg[2], "FolderInstalled", Bounds{40, 232, 441, 57}, Wrapped());
  FolderInstalled->SetVisible(false);

  // The installing label names the product too; it wraps within the
  // progress bar's width. It also names the bar.
  InstallLabel = Make<Label>(pg[3], "InstallLabel", Bounds{40, 112, 60, 13}, Auto(false, kInstallPBBounds.width));
  InstallPB = Make<ui::ProgressBar>(pg[3], "InstallPB", kInstallPBBounds);
  InstallPB->SetTabOrder(0);
  InstallPB->SetLabelledBy(InstallLabel);

  PassLabel = Make<Label>(pg[4], "PassLabel", Bounds{40, 88, 433, 65}, Wrapped());
  Password1 = Make<Label>(pg[4], "Password1", Bounds{156, 163, 52, 13}, AutoRight());
  PassEdit = Make<ui::Edit>(pg[4], "PassEdit", Bounds{216, 160, 121, 21}, 20, '*');
  PassEdit->SetTabOrder(0);
  PassEdit->SetLabelledBy(Password1);
  Password2 = Make<Label>(pg[4], "Password2", Bounds{156, 195, 52, 13}, AutoRight());
  PassAgainEdit = Make<ui::Edit>(pg[4], "PassAgainEdit", Bounds{216, 192, 121, 21}, 20, '*');
  PassAgainEdit->SetTabOrder(1);
  PassAgainEdit->SetLabelledBy(Password2);

  Complete = Make<Label>(pg[5], "Complete", Bounds{41, 87, 433, 81}, Wrapped());
  Complete->SetCaption("Installation completed.\r\nThis program can be called up by the shortcut icon.");
  RebootCheck = Make<ui::CheckBox>(pg[5], "RebootCheck", Bounds{40, 257, 433, 17}, true);
  RebootCheck->SetTabOrder(0);

  BottomBevel = Make<ui::Bevel>(this, "BottomBevel", Bounds{0, 300, 520, 2}, ui::Bevel::Shape::TopLine);

  PrevButton = Make<ui::Button>(this, "PrevButton", Bounds{248, 313, 81, 23}, "Previous");
  PrevButton->SetEnabled(false);
  PrevButton->SetTabOrder(2);
  NextButton = Make<ui::Button>(this, "NextButton", Bounds{336, 313, 81, 23}, "Next");
  NextButton->SetTabOrder(3);
  CancelButton = Make<ui::Button>(this, "CancelButton", Bounds{424, 313, 81, 23}, "Cancel");
  CancelButton->SetTabOrder(4);

  // Stable control ids, in declaration order, for programs that drive the
  // window from outside (see docs/WIZARD.md).
  const std::vector<ui::Component*> declared{
      NB,           HeadPanel,    LeftImage,    HeadImage,       PageLabel,     DescLabel,   HeadBevel,
      License,      Welcome1,     Welcome2,     WelcomeShape,    FolderIcon,    Folder2,     FolderEdit,
      FolderInstalled, FolderButton, InstallLabel, InstallPB,    PassLabel,     Password1,   Password2,
      PassEdit,     PassAgainEdit, RebootCheck, BottomBevel,     PrevButton,    NextButton,  CancelButton,
      Complete};
  int id = 101;
  for (ui::Component* c : declared) c->SetControlId(id++);
  for (int i = 0; i < kPageCount; ++i) NB->PageAt(i)->SetControlId(201 + i);

  PrevButton->onClick = [this] { PrevClick(); };
  NextButton->onClick = [this] { NextClick(); };
  CancelButton->onClick = [this] { CancelClick(); };
  FolderButton->onClick = [this] { ChooseFolder(); };
}

void TSetupForm::Rescaled() {
  PlaceBelow(*Welcome1, *Welcome2, kWelcome2Bounds);
  PlaceBelow(*InstallLabel, *InstallPB, kInstallPBBounds);
}

void TSetupForm::CreateParams(ui::WindowParams& p) const {
  ui::Form::CreateParams(p);
  p.className = "dariza_Setup";
  p.systemMenu = true;
  p.minimizeBox = true;
  p.maximizeBox = false;
  p.sizeable = false;
  p.centred = true;
}

void TSetupForm::PrepareLook() {
  SetFont(host_.StatusFont());
  LocalizeForm(*this, "setup", host_.LocalizeSourceFor());
  ui::Font f = PageLabel->GetFont();
  f.SetBold(true);
  PageLabel->SetFont(f);
  LoadResImage("setup1.bmp", *LeftImage);
  LoadResImage("setup2.bmp", *HeadImage);
}

void TSetupForm::LoadResImage(const std::string& name, ui::Picture& picture) {
  ui::Image img = host_.ResImage(name);
  if (!img.Empty()) picture.SetImage(img);
}

void TSetupForm::ShowFinishButton() {
  PrevButton->SetVisible(false);
  NextButton->SetVisible(false);
  CancelButton->SetCaption(host_.ResMsg("setup_CompleteBtn"));
  CancelButton->SetEnabled(true);
}

bool TSetupForm::PrepareWizard() {
  PrepareLook();
  ui::Font f = PageLabel->GetFont();
  f.SetSize(16);
  PageLabel->SetFont(f);
  SetCaption(Caption() + ctx_.ProductName);
  if (!CheckOldVersion()) return false;
  host_.SetApplicationTitle(Caption());
  f = Welcome1->GetFont();
  f.SetSize(12);
  f.SetBold(true);
  Welcome1->SetFont(f);
  Rescaled();
  License->SetFont(GetFont());
  License->SetText(ctx_.LicenseText);
  if (ctx_.LicenseText.empty()) NB->PageAt(kPageLicense)->SetCaption("");
  if (host_.ResText(settings::kInitPwd) != "1") NB->PageAt(kPagePassword)->SetCaption("");
  FolderEdit->SetText(ctx_.SetupDir);
  if (ctx_.AlreadyInstalled) {
    FolderEdit->SetText("...");
    FolderEdit->SetEnabled(false);
    FolderButton->SetEnabled(false);
    FolderInstalled->SetVisible(true);
  }
  NB->SetPageIndex(kPageWelcome);
  return true;
}

bool TSetupForm::CheckOldVersion() {
  std::vector<std::string> entries = host_.RegisteredProducts();
  if (!ChecksOldVersions(ctx_.ProductGuid)) return true;
  const std::string name = FindNameByValue(entries, "", host_.Ansi());
  if (name.empty()) return true;
  const std::string found = host_.ShownText(name);
  std::string text = host_.ResMsg("setup_OldVersionFound").empty()
                         ? DefaultOldVersionText(found)
                         : host_.ResFmtMsg("setup_OldVersionFound", {FmtArg(found)});
  host_.MsgBox(Caption(), text, kMbIconInformation);
  return false;
}

int TSetupForm::GoPage(int direction) {
  const int p = NB->PageIndex();
  if (direction > 0) {
    if (p == kPageDestination && !CheckFolder()) return p;
    if (p == kPagePassword && CheckPassword() != 0) return p;
  }
  std::vector<std::string> captions;
  for (const ui::Page* page : NB->Pages()) captions.push_back(page->Caption());
  const int t = TargetPage(captions, p, direction);
  if (t < 0) return p;

  NB->SetPageIndex(t);
  PageButtons b = ButtonsFor(t);
  PrevButton->SetEnabled(b.prevEnabled);
  NextButton->SetEnabled(b.nextEnabled);
  HeadPanel->SetVisible(b.headVisible);
  PageHeader h = SplitHeader(host_.ResFmtMsg("setup_" + captions[static_cast<size_t>(t)], {}), ctx_.ProductName,
                             host_.PackageAnsi());
  PageLabel->SetCaption(h.title);
  DescLabel->SetCaption(h.description);
  NextButton->SetCaption(host_.ResText("#setup_NextButton"));
  // The keyboard focus goes to the new page's first control before the
  // page is drawn and its entry action runs (the installation runs with it
  // on the progress bar) ...
  FocusFirst();
  // Drawn before the page's entry action, which may be the long installation.
  host_.ProcessMessages();
  EnterPage(t);
  // ... and again once the entry action has settled what the page offers
  // (the completion page's check box and Finish button), unless it moved on.
  if (NB->PageIndex() == t) FocusFirst();
  return t;
}

void TSetupForm::Refuse(ui::Edit& field) {
  // Back to the field to correct, its text selected to be typed over.
  field.Focus();
}

void TSetupForm::EnterPage(int page) {
  switch (page) {
    case kPageLicense: {
      // Without an accept caption the button keeps its Next caption rather
      // than going blank.
      std::string accept = host_.ResMsg("setup_AcceptBtn");
      if (!accept.empty()) NextButton->SetCaption(accept);
      break;
    }
    case kPageDestination:
      NextButton->SetCaption(host_.ResMsg("setup_SetupBtn"));
      break;
    case kPageInstalling:
      try {
        host_.StartInstall(this);
      } catch (const std::exception& e) {
        // The attempt is over: say why and let the user leave.
        host_.ShowError(e.what());
        CancelButton->SetEnabled(true);
        host_.SetCloseCommandEnabled(true);
        return;
      }
      GoPage(+1);
      break;
    case kPagePassword:
      if (host_.PreparePassword() != PasswordPage::Show) GoPage(+1);
      break;
    case kPageComplete:
      if (ctx_.WriteFailed == 1) {
        std::string text = host_.ResText("#setup_CompleteReboot");
        ReplaceAll(text, "$name", ctx_.ProductName, host_.PackageAnsi());
        Complete->SetCaption(text);
        RebootCheck->SetVisible(true);
      } else {
        RebootCheck->SetVisible(false);
      }
      ShowFinishButton();
      break;
    default:
      break;
  }
}

bool TSetupForm::CheckFolder() {
  if (ctx_.AlreadyInstalled) return true;
  const CodePage cp = host_.Ansi();
  ctx_.SetupDir = FolderFromEdit(FolderEdit->Text(), cp);
  if (IsBadInstallPath(ctx_.SetupDir, cp)) {
    host_.ResMsgBox("setup_DirError", Caption());
    Refuse(*FolderEdit);
    return false;
  }
  // "C:\Tools\..\Filter" is installed into, asked about and recorded as
  // "C:\Filter".
  ctx_.SetupDir = host_.NormalFolder(ctx_.SetupDir);
  if (host_.DirectoryExists(ctx_.SetupDir)) {
    std::string q = FolderExistsQuestion(host_.ResFmtMsg("setup_DirExist", {}), host_.ShownText(ctx_.SetupDir),
                                         host_.PackageAnsi());
    if (host_.MsgBox(Caption(), q, kMbYesNoQuestion) == kIdYes) return true;
    Refuse(*FolderEdit);
    return false;
  }
  return true;
}

void TSetupForm::ChooseFolder() {
  std::string folder = FolderFromBrowse(host_.BrowseForFolder(DescLabel->Caption()));
  if (!folder.empty()) FolderEdit->SetText(folder);
}

int TSetupForm::CheckPassword() {
  if (!host_.HasChangePass()) return 0;
  const std::string& first = PassEdit->Text();
  const std::string& confirm = PassAgainEdit->Text();
  auto box = [&](const char* key) {
    host_.MsgBox(Caption(), host_.ResFmtMsg(key, {FmtArg(ctx_.ProductName)}), kMbIconInformation);
  };
  if (first != confirm) {
    box("setup_RetryPass");
    Refuse(*PassEdit);
    return -1;
  }
  if (confirm.empty()) {
    box("setup_InitPass");
    Refuse(*PassEdit);
    return -1;
  }
  if (host_.ChangePass(confirm) == 0) box("setup_SavePass");
  return 0;
}

bool TSetupForm::CloseQuery() {
  bool ok = ui::Form::CloseQuery();
  switch (CloseActionFor(NB->PageIndex())) {
    case CloseAction::AskToExit: {
      ExitQuestion q =
          SplitExitQuestion(host_.ResFmtMsg("setup_Cancel", {}), ctx_.ProductName, host_.PackageAnsi());
      return ok && host_.MsgBox(q.caption, q.text, kMbYesNoQuestion) == kIdYes;
    }
    case CloseAction::FinishSetup:
      CancelButton->SetEnabled(false);
      try {
        host_.RunInstallSequence();
      } catch (const std::exception& e) {
        // The sequence stopped part-way: no restart is requested for it.
        host_.ShowError(e.what());
        return true;
      }
      if (ctx_.WriteFailed == 1 && RebootCheck->Checked()) host_.RequestRestart();
      return true;
    case CloseAction::Allow:
      break;
  }
  return ok;
}

void TSetupForm::BeginInstall() {
  NextButton->SetEnabled(false);
  CancelButton->SetEnabled(false);
  host_.SetCloseCommandEnabled(false);
  host_.ProcessMessages();
}

void TSetupForm::SetProgressMax(int max) { InstallPB->SetMax(max); }
void TSetupForm::StepProgress() { InstallPB->StepIt(); }
void TSetupForm::ProcessMessages() { host_.ProcessMessages(); }

}  // namespace dariza
