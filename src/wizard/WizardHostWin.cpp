// The wizard's host operations on Windows.
#include "wizard/WizardHostWin.h"

#include "win/Dialogs.h"
#include "win/Files.h"
#include "win/Gdi.h"
#include "win/Handles.h"
#include "win/RegValues.h"
#include "win/System.h"
#include "context/StepLog.h"
#include "core/RegisteredProducts.h"
#include "core/ResRules.h"
#include "install/CommandQueue.h"
#include "install/InstallFolder.h"
#include "restext/ResUtils.h"
#include "sequence/InstallSequence.h"
#include "ui/ScreenWin.h"
#include "wizard/PasswordWin.h"
#include "win/SystemCodePage.h"
#include "core/ResSettings.h"

namespace dariza {

namespace {

const char* const kProductsKey = "SOFTWARE\\kaostras";

// A bitmap of any depth as 32-bit top-down pixels.
ui::Image ImageFromBitmap(HBITMAP bmp) {
  ui::Image img;
  BITMAP bm{};
  if (!GetObjectA(bmp, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return img;
  img = ui::Image::Blank(bm.bmWidth, bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = img.width;
  bi.bmiHeader.biHeight = -img.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const WindowDc screen(nullptr);
  const int lines =
      GetDIBits(screen.get(), bmp, 0, static_cast<UINT>(img.height), img.bgra.data(), &bi, DIB_RGB_COLORS);
  if (lines <= 0) return ui::Image{};
  return img;
}

}  // namespace

HWND WizardHostWin::Owner() const { return mirror_ ? mirror_->FormWindow() : nullptr; }

InstallContext& WizardHostWin::Context() { return Ctx; }
CaseFold WizardHostWin::Fold() { return SystemAnsi().Fold(); }
CodePage WizardHostWin::Ansi() { return SystemAnsi(); }
CodePage WizardHostWin::PackageAnsi() { return dariza::PackageAnsi(); }
std::string WizardHostWin::ShownText(const std::string& systemText) { return SystemTextForPackage(systemText); }
std::string WizardHostWin::ResText(const std::string& key) { return dariza::ResText(key); }

std::string WizardHostWin::ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) {
  return dariza::ResFmtMsg(key, args);
}

void WizardHostWin::ResMsgBox(const std::string& key, const std::string& caption) {
  LogF("wizard message box \"%s\": %s", key.c_str(), PackageTextForLog(dariza::ResMsg(key)).c_str());
  dariza::ResMsgBox(Owner(), key, caption);
}

LocalizeSource WizardHostWin::LocalizeSourceFor() {
  LocalizeSource src;
  src.bound = ResLibraryBound();
  if (!src.bound) return src;
  src.lines = ResStrings();
  src.iconTitleFont = ui::ScreenIconTitleFont();
  src.productName = Ctx.ProductName;
  src.version = dariza::ResText(settings::kVer);
  src.ansi = dariza::PackageAnsi();
  return src;
}

ui::Image WizardHostWin::ResImage(const std::string& name) {
  // The library's bitmap is ours to free, whatever happens to the copy.
  const OwnedBitmap bmp = dariza::ResImage(name);
  if (!bmp) return ui::Image{};
  return ImageFromBitmap(bmp.get());
}

int WizardHostWin::MsgBox(const std::string& caption, const std::string& text, unsigned style) {
  const int answer = dariza::MsgBox(Owner(), caption, text, style);
  LogF("wizard message box: %s (answer %d)", PackageTextForLog(text).c_str(), answer);
  return answer;
}

void WizardHostWin::ShowError(const std::string& text) {
  LogF("wizard error box: %s", text.c_str());
  Ctx.WizardErrorShown = true;
  if (mirror_)
    mirror_->ShowError(text);
  else
    dariza::MsgBox(nullptr, "", SystemTextForPackage(text), MB_OK | MB_ICONERROR);
}

ui::Font WizardHostWin::StatusFont() { return ui::ScreenStatusFont(); }
void WizardHostWin::ProcessMessages() { ui::ProcessMessages(); }

void WizardHostWin::SetCloseCommandEnabled(bool enabled) {
  if (mirror_) mirror_->SetCloseCommandEnabled(enabled);
}

// The wizard window is the program's taskbar window: its caption, already
// set, is the title.
void WizardHostWin::SetApplicationTitle(const std::string&) {}

bool WizardHostWin::DirectoryExists(const std::string& path) { return dariza::DirectoryExists(path); }

std::string WizardHostWin::NormalFolder(const std::string& folder) {
  return NormalInstallFolder(folder, "the wizard's folder page");
}

std::string WizardHostWin::BrowseForFolder(const std::string& title) { return dariza::BrowseForFolder(Owner(), title); }

std::vector<std::string> WizardHostWin::RegisteredProducts() {
  std::vector<std::string> names;
  {
    RegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductsKey, 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) {
      for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLen = sizeof(name);
        DWORD type = 0;
        LONG r = RegEnumValueA(key.get(), i, name, &nameLen, nullptr, &type, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) continue;
        std::string n(name, nameLen), data;
        if (type == REG_SZ) ReadRegText(key.get(), n, data);
        if (IsRegisteredProduct(n, type, data, SystemAnsi())) names.push_back(n);
      }
    }
  }
  std::vector<std::string> entries;
  for (const std::string& n : names) {
    RegKey sub;
    bool opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(kProductsKey) + "\\" + n).c_str(), 0, KEY_ALL_ACCESS,
                                sub.put()) == ERROR_SUCCESS;
    std::string puid;
    const bool hasPuid = opened && RegValueExists(sub.get(), "puid");
    if (hasPuid) ReadRegText(sub.get(), "puid", puid);
    entries.push_back(RegisteredProductEntry(n, opened, hasPuid, puid));
  }
  return entries;
}

void WizardHostWin::StartInstall(InstallUi* ui) {
  LogLine("wizard: the progress page starts the installation");
  dariza::StartInstall(ui);
}

void WizardHostWin::RunInstallSequence() {
  LogLine("wizard: the completion page is closed, the installation sequence runs");
  dariza::RunInstallSequence();
}

void WizardHostWin::RequestRestart() {
  // Every hidden command requested so far is started before the session ends.
  WaitForQueuedCommands();
  EnablePrivilege("SeShutdownPrivilege");
  // A planned restart for an installation, so Windows does not record it as
  // an unexpected shutdown (nor Windows Server ask about it at the next logon).
  const bool asked = ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                                   SHTDN_REASON_FLAG_PLANNED) != 0;
  LogF("wizard: restart of the computer requested, result %s", LogError(asked ? 0 : GetLastError()).c_str());
  Ctx.RestartStarted = asked;
}

PasswordPage WizardHostWin::PreparePassword() { return dariza::PreparePassword(); }
bool WizardHostWin::HasChangePass() { return dariza::HasChangePass(); }
int WizardHostWin::ChangePass(const std::string& newPassword) { return CallChangePass(newPassword); }

}  // namespace dariza
