// What the setup form needs from the rest of the installer and from the
// system: texts, message boxes, screen fonts, library pictures, folders, the
// installation steps and the login library. The Windows implementation
// (WizardHostWin) passes each call on to the real operation; keeping the
// form behind this seam lets its page flow run natively in tests.
#pragma once
#include <string>
#include <vector>

#include "context/InstallContext.h"
#include "core/ResRules.h"
#include "core/Text.h"
#include "restext/LocalizeForm.h"
#include "ui/Font.h"
#include "ui/Image.h"

namespace dariza {

// Message box styles and answers the wizard uses (MessageBoxA's values).
constexpr unsigned kMbIconInformation = 0x40;
constexpr unsigned kMbYesNoQuestion = 0x24;  // MB_YESNO | MB_ICONQUESTION
constexpr int kIdYes = 6;

// What PreparePassword found on entering the password page: the page is shown
// only for Show, any other answer passes over it.
enum class PasswordPage {
  Show = 0,                   // the login library is loaded
  ProductRunning = 1,         // the product's window is there
  PasswordFilePresent = 2,    // a password is set already
  LoginLibraryNotLoaded = -1,
};

class WizardHost {
 public:
  virtual ~WizardHost() = default;

  virtual InstallContext& Context() = 0;
  virtual CaseFold Fold() = 0;
  // The system's ANSI code page, which the form's texts and folders are in;
  // the single-byte page with Fold() unless the host says otherwise.
  virtual CodePage Ansi() { return CodePage(Fold()); }
  // The package's code page, which its texts (captions, messages, the
  // licence, the product name) are in and widened from when shown; the
  // system's unless the host says otherwise.
  virtual CodePage PackageAnsi() { return Ansi(); }
  // A text in the system's page (a folder, a registered product's name) in
  // the package's page, for a message of the package's.
  virtual std::string ShownText(const std::string& systemText) { return systemText; }

  // Lookups of the resource text.
  virtual std::string ResText(const std::string& key) = 0;
  std::string ResMsg(const std::string& key) { return ResText(" " + key); }
  virtual std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) = 0;
  virtual void ResMsgBox(const std::string& key, const std::string& caption) = 0;
  virtual LocalizeSource LocalizeSourceFor() = 0;
  // The library's picture of that name; empty when there is none.
  virtual ui::Image ResImage(const std::string& name) = 0;

  // Boxes owned by the wizard window.
  virtual int MsgBox(const std::string& caption, const std::string& text, unsigned style) = 0;
  virtual void ShowError(const std::string& text) = 0;

  // The screen's status font (non-client metrics).
  virtual ui::Font StatusFont() = 0;
  // Pending window messages, handled once.
  virtual void ProcessMessages() = 0;
  // The Close command of the wizard's system menu.
  virtual void SetCloseCommandEnabled(bool enabled) = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;

  virtual bool DirectoryExists(const std::string& path) = 0;
  // The folder in its normal form (install/InstallFolder.h): its full path.
  virtual std::string NormalFolder(const std::string& folder) = 0;
  // The chosen folder with a trailing backslash, or the empty text.
  virtual std::string BrowseForFolder(const std::string& title) = 0;
  // The entries of the registered products (see RegisteredProductEntry).
  virtual std::vector<std::string> RegisteredProducts() = 0;

  virtual void StartInstall(InstallUi* ui) = 0;
  virtual void RunInstallSequence() = 0;
  // Shutdown privilege, then the request to restart the computer.
  virtual void RequestRestart() = 0;

  // The login library, loaded when the password page is to be shown.
  virtual PasswordPage PreparePassword() = 0;
  virtual bool HasChangePass() = 0;
  virtual int ChangePass(const std::string& newPassword) = 0;
};

}  // namespace dariza
