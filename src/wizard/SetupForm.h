// TSetupForm, the wizard window: six pages in a notebook, the header band and
// the button row, with the page flow, the folder and password validation and
// the closing rules. It is also the installation's view of the wizard
// (InstallUi). Portable: everything it needs of the system goes through
// WizardHost.
#pragma once
#include <string>

#include "context/InstallContext.h"
#include "ui/Controls.h"
#include "wizard/WizardHost.h"

namespace dariza {

class TSetupForm : public ui::Form, public InstallUi {
 public:
  explicit TSetupForm(WizardHost& host);

  // Fonts, localisation and library pictures (the first step of PrepareWizard).
  void PrepareLook();
  // Fills the picture from the library's image of that name; without one the
  // built-in picture stays.
  void LoadResImage(const std::string& name, ui::Picture& picture);
  void ShowFinishButton();

  // The preparation before the window is first shown. False when a
  // registered product refuses the installation: the process then ends with
  // exit code 0 and the window is never shown.
  bool PrepareWizard();
  bool CheckOldVersion();
  int GoPage(int direction);
  bool CheckFolder();
  int CheckPassword();

  void PrevClick() { GoPage(-1); }
  void NextClick() { GoPage(+1); }
  void CancelClick() { Close(); }
  void ChooseFolder();

  void CreateParams(ui::WindowParams& p) const override;
  bool CloseQuery() override;
  // The captions that wrap measured again: what lies below them follows.
  void Rescaled() override;

  // InstallUi
  void BeginInstall() override;
  void SetProgressMax(int max) override;
  void StepProgress() override;
  void ProcessMessages() override;

  // The 29 components, in declaration order.
  ui::Notebook* NB;
  ui::Panel* HeadPanel;
  ui::Picture* LeftImage;
  ui::Picture* HeadImage;
  ui::Label* PageLabel;
  ui::Label* DescLabel;
  ui::Bevel* HeadBevel;
  ui::RichText* License;
  ui::Label* Welcome1;
  ui::Label* Welcome2;
  ui::Shape* WelcomeShape;
  ui::Picture* FolderIcon;
  ui::Label* Folder2;
  ui::Edit* FolderEdit;
  ui::Label* FolderInstalled;
  ui::Button* FolderButton;
  ui::Label* InstallLabel;
  ui::ProgressBar* InstallPB;
  ui::Label* PassLabel;
  ui::Label* Password1;
  ui::Label* Password2;
  ui::Edit* PassEdit;
  ui::Edit* PassAgainEdit;
  ui::CheckBox* RebootCheck;
  ui::Bevel* BottomBevel;
  ui::Button* PrevButton;
  ui::Button* NextButton;
  ui::Button* CancelButton;
  ui::Label* Complete;

 private:
  void EnterPage(int page);
  // A refused entry: the focus goes back to the field it is about.
  void Refuse(ui::Edit& field);
  WizardHost& host_;
  InstallContext& ctx_;
};

}  // namespace dariza
