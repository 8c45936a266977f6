// The wizard's host on Windows: each WizardHost call goes to the real
// operation (resource library, message boxes owned by the wizard window,
// the shell's folder dialog, the registry, the installation steps).
#pragma once
#include "ui/MirrorWin.h"
#include "wizard/WizardHost.h"

namespace dariza {

class WizardHostWin : public WizardHost {
 public:
  // The window side, once it exists; boxes before that have no owner.
  void SetMirror(ui::WindowMirror* m) { mirror_ = m; }

  InstallContext& Context() override;
  CaseFold Fold() override;
  CodePage Ansi() override;
  CodePage PackageAnsi() override;
  std::string ShownText(const std::string& systemText) override;
  std::string ResText(const std::string& key) override;
  std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) override;
  void ResMsgBox(const std::string& key, const std::string& caption) override;
  LocalizeSource LocalizeSourceFor() override;
  ui::Image ResImage(const std::string& name) override;
  int MsgBox(const std::string& caption, const std::string& text, unsigned style) override;
  void ShowError(const std::string& text) override;
  ui::Font StatusFont() override;
  void ProcessMessages() override;
  void SetCloseCommandEnabled(bool enabled) override;
  void SetApplicationTitle(const std::string& title) override;
  bool DirectoryExists(const std::string& path) override;
  std::string NormalFolder(const std::string& folder) override;
  std::string BrowseForFolder(const std::string& title) override;
  std::vector<std::string> RegisteredProducts() override;
  void StartInstall(InstallUi* ui) override;
  void RunInstallSequence() override;
  void RequestRestart() override;
  PasswordPage PreparePassword() override;
  bool HasChangePass() override;
  int ChangePass(const std::string& newPassword) override;

 private:
  HWND Owner() const;
  ui::WindowMirror* mirror_ = nullptr;
};

}  // namespace dariza
