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

namespace {

// Where a component of the table below is made: on the form, in the header
// band or on one of the notebook's pages.
enum : uint8_t { kOnForm, kOnHead, kOnPage0 };
constexpr uint8_t kNone = 0xff;
// A label's style.
enum : uint8_t { kAuto = 1, kWrap = 2, kClear = 4, kRight = 8 };

// One component of the wizard: what it is, where and how it is made and its
// settings. `arg` is a label's style, a picture's auto size, a bevel's shape,
// an edit's password entry or a check box's first state; `width` a label's
// wrap width.
struct ComponentSpec {
  const char* name;
  ui::Kind kind;
  uint8_t parent;
  Bounds bounds;
  uint8_t arg;
  int16_t width;
  int8_t tabOrder;   // -1: the default
  uint8_t labelledBy;  // the table's index of the naming label, or kNone
  bool hidden;
  bool disabled;
  const char* caption;  // a button's, the completion text's; or nullptr
};

using ui::Kind;
// In the order they are made (see the constructor).
constexpr ComponentSpec kComponents[] = {
    {"HeadPanel", Kind::Panel, kOnForm, {0, 0, 520, 69}, 0, 0, 1, kNone, true, false, nullptr},
    {"PageLabel", Kind::Label, kOnHead, {32, 16, 60, 13}, kAuto, 0, -1, kNone, false, false, nullptr},
    {"DescLabel", Kind::Label, kOnHead, {40, 40, 60, 13}, kAuto, 0, -1, kNone, true, false, nullptr},
    {"HeadImage", Kind::Picture, kOnHead, {445, 1, 64, 64}, 1, 0, -1, kNone, false, false, nullptr},
    {"HeadBevel", Kind::Bevel, kOnHead, {0, 67, 520, 2}, uint8_t(ui::Bevel::Shape::BottomLine), 0, -1, kNone, false,
     false, nullptr},
    {"NB", Kind::Notebook, kOnForm, {0, 0, 520, 300}, 0, 0, 0, kNone, false, false, nullptr},
    {"LeftImage", Kind::Picture, kOnPage0, {0, 0, 165, 300}, 0, 0, -1, kNone, false, false, nullptr},
    // The welcome title has the white area to the right of the picture, up
    // to the page's edge; a longer one wraps within it.
    {"Welcome1", Kind::Label, kOnPage0, {176, 32, 69, 20}, kAuto | kClear, 165 + 355 - 176, -1, kNone, false, false,
     nullptr},
    {"Welcome2", Kind::Label, kOnPage0, kWelcome2Bounds, kWrap | kClear, 0, -1, kNone, false, false, nullptr},
    {"WelcomeShape", Kind::Shape, kOnPage0, kWelcomeShapeBounds, 0, 0, -1, kNone, false, false, nullptr},
    // The licence box's label is the page's title in the header band.
    {"License", Kind::RichText, kOnPage0 + 1, {40, 87, 438, 192}, 0, 0, 0, 1, false, false, nullptr},
    {"FolderIcon", Kind::Picture, kOnPage0 + 2, {40, 88, 32, 32}, 1, 0, -1, kNone, false, false, nullptr},
    {"Folder2", Kind::Label, kOnPage0 + 2, {88, 105, 405, 41}, kWrap, 0, -1, kNone, false, false, nullptr},
    {"FolderEdit", Kind::Edit, kOnPage0 + 2, {40, 152, 353, 21}, 0, 0, 0, 12, false, false, nullptr},
    {"FolderButton", Kind::Button, kOnPage0 + 2, {400, 150, 81, 23}, 0, 0, 1, kNone, false, false, "Select..."},
    {"FolderInstalled", Kind::Label, kOnPage0 + 2, {40, 232, 441, 57}, kWrap, 0, -1, kNone, true, false, nullptr},
    // The installing label names the product too; it wraps within the
    // progress bar's width. It also names the bar.
    {"InstallLabel", Kind::Label, kOnPage0 + 3, {40, 112, 60, 13}, kAuto, 438, -1, kNone, false, false, nullptr},
    {"InstallPB", Kind::ProgressBar, kOnPage0 + 3, kInstallPBBounds, 0, 0, 0, 16, false, false, nullptr},
    {"PassLabel", Kind::Label, kOnPage0 + 4, {40, 88, 433, 65}, kWrap, 0, -1, kNone, false, false, nullptr},
    {"Password1", Kind::Label, kOnPage0 + 4, {156, 163, 52, 13}, kAuto | kRight, 0, -1, kNone, false, false, nullptr},
    {"PassEdit", Kind::Edit, kOnPage0 + 4, {216, 160, 121, 21}, 1, 0, 0, 19, false, false, nullptr},
    {"Password2", Kind::Label, kOnPage0 + 4, {156, 195, 52, 13}, kAuto | kRight, 0, -1, kNone, false, false, nullptr},
    {"PassAgainEdit", Kind::Edit, kOnPage0 + 4, {216, 192, 121, 21}, 1, 0, 1, 21, false, false, nullptr},
    {"Complete", Kind::Label, kOnPage0 + 5, {41, 87, 433, 81}, kWrap, 0, -1, kNone, false, false,
     "Installation completed.\r\nThis program can be called up by the shortcut icon."},
    {"RebootCheck", Kind::CheckBox, kOnPage0 + 5, {40, 257, 433, 17}, 1, 0, 0, kNone, false, false, nullptr},
    {"BottomBevel", Kind::Bevel, kOnForm, {0, 300, 520, 2}, uint8_t(ui::Bevel::Shape::TopLine), 0, -1, kNone, false,
     false, nullptr},
    {"PrevButton", Kind::Button, kOnForm, {248, 313, 81, 23}, 0, 0, 2, kNone, false, true, "Previous"},
    {"NextButton", Kind::Button, kOnForm, {336, 313, 81, 23}, 0, 0, 3, kNone, false, false, "Next"},
    {"CancelButton", Kind::Button, kOnForm, {424, 313, 81, 23}, 0, 0, 4, kNone, false, false, "Cancel"},
};
constexpr size_t kComponentCount = sizeof kComponents / sizeof kComponents[0];

// Stable control ids, 101 on in this order (the declaration order), for
// programs that drive the window from outside (see docs/WIZARD.md): the
// table's indices.
constexpr uint8_t kDeclared[] = {5,  0,  6,  3,  1,  2,  4,  10, 7,  8,  9,  11, 12, 13, 15,
                                 14, 16, 17, 18, 19, 21, 20, 22, 24, 25, 26, 27, 28, 23};
static_assert(sizeof kDeclared == kComponentCount, "every component has its control id");

template <class T>
void Take(T*& member, ui::Component* made) {
  member = static_cast<T*>(made);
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
  ui::Component* made[kComponentCount];
  ui::Page* const* pg = nullptr;
  for (size_t i = 0; i < kComponentCount; ++i) {
    const ComponentSpec& s = kComponents[i];
    ui::Component* parent = s.parent == kOnForm ? static_cast<ui::Component*>(this)
                            : s.parent == kOnHead ? made[0]
                                                  : pg[s.parent - kOnPage0];
    const std::string name = s.name;
    ui::Component* c = nullptr;
    switch (s.kind) {
      case Kind::Panel:
        c = Make<ui::Panel>(parent, name, s.bounds);
        c->SetColor(ui::kWindow);
        break;
      case Kind::Label: {
        Label::Style style;
        style.autoSize = (s.arg & kAuto) != 0;
        style.wordWrap = (s.arg & kWrap) != 0;
        style.transparent = (s.arg & kClear) != 0;
        style.alignment = (s.arg & kRight) ? Label::Align::Right : Label::Align::Left;
        style.wrapWidth = s.width;
        c = Make<Label>(parent, name, s.bounds, style);
        break;
      }
      case Kind::Picture: c = Make<ui::Picture>(parent, name, s.bounds, s.arg != 0); break;
      case Kind::Bevel: c = Make<ui::Bevel>(parent, name, s.bounds, ui::Bevel::Shape(s.arg)); break;
      case Kind::Notebook: {
        ui::Notebook* nb = Make<ui::Notebook>(parent, name, s.bounds);
        for (const char* caption : {"Welcome", "License", "Destination", "Installing", "Password", "CompleteReboot"})
          nb->AddPage(*this, caption);
        pg = nb->Pages().data();
        c = nb;
        break;
      }
      case Kind::Shape: c = Make<ui::Shape>(parent, name, s.bounds, ui::kWhite, ui::kWhite); break;
      case Kind::RichText: c = Make<ui::RichText>(parent, name, s.bounds); break;
      case Kind::Edit:
        c = s.arg ? Make<ui::Edit>(parent, name, s.bounds, 20, '*') : Make<ui::Edit>(parent, name, s.bounds);
        break;
      case Kind::Button: c = Make<ui::Button>(parent, name, s.bounds, s.caption); break;
      case Kind::ProgressBar: c = Make<ui::ProgressBar>(parent, name, s.bounds); break;
      default: c = Make<ui::CheckBox>(parent, name, s.bounds, s.arg != 0); break;
    }
    made[i] = c;
    if (s.hidden) c->SetVisible(false);
    if (s.disabled) c->SetEnabled(false);
    if (s.tabOrder >= 0) c->SetTabOrder(s.tabOrder);
    if (s.labelledBy != kNone) c->SetLabelledBy(made[s.labelledBy]);
    if (s.caption && s.kind != Kind::Button) c->SetCaption(s.caption);
  }
  Take(HeadPanel, made[0]);
  Take(PageLabel, made[1]);
  Take(DescLabel, made[2]);
  Take(HeadImage, made[3]);
  Take(HeadBevel, made[4]);
  Take(NB, made[5]);
  Take(LeftImage, made[6]);
  Take(Welcome1, made[7]);
  Take(Welcome2, made[8]);
  Take(WelcomeShape, made[9]);
  Take(License, made[10]);
  Take(FolderIcon, made[11]);
  Take(Folder2, made[12]);
  Take(FolderEdit, made[13]);
  Take(FolderButton, made[14]);
  Take(FolderInstalled, made[15]);
  Take(InstallLabel, made[16]);
  Take(InstallPB, made[17]);
  Take(PassLabel, made[18]);
  Take(Password1, made[19]);
  Take(PassEdit, made[20]);
  Take(Password2, made[21]);
  Take(PassAgainEdit, made[22]);
  Take(Complete, made[23]);
  Take(RebootCheck, made[24]);
  Take(BottomBevel, made[25]);
  Take(PrevButton, made[26]);
  Take(NextButton, made[27]);
  Take(CancelButton, made[28]);

  HeadImage->SetImage(BuiltinHeadPicture());
  LeftImage->SetImage(BuiltinWelcomePicture());
  FolderIcon->SetImage(BuiltinFolderIcon());
  ui::Font bold12 = GetFont();
  bold12.SetSize(12);
  bold12.SetBold(true);
  Welcome1->SetFont(bold12);

  for (size_t i = 0; i < kComponentCount; ++i) made[kDeclared[i]]->SetControlId(101 + static_cast<int>(i));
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
