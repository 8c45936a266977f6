// A WizardHost for native tests: texts from a resource text held in memory
// (looked up with the real resource-text rules), message boxes recorded and
// answered from a script, and the installation steps recorded.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ResRules.h"
#include "ui/Component.h"
#include "wizard/WizardHost.h"

namespace dariza::test {

struct Box {
  std::string caption;
  std::string text;
  unsigned style;
};

// The resource text the wizard tests start from (the shipped wording).
inline std::vector<std::string> ShippedText() {
  return {
      " setup_Welcome=",
      " setup_License=License Agreement,Please read the following important information before continuing.",
      " setup_Destination=Select Destination Directory,Where should $name be installed?",
      " setup_Installing=Installing,Please wait while Setup installs $name on your computer.",
      " setup_Password=Password, $name is password protected.",
      " setup_CompleteReboot=Complete Setup,Setup has finished installing $name on your computer.",
      " setup_SetupBtn=&Install",
      " setup_AcceptBtn=I &Accept",
      " setup_CompleteBtn=&Finish",
      " setup_DirError=This is an incorrect directory path.",
      " setup_DirExist=The directory:<br>$setupdir<br>already exists. Would you like to install to that directory anyway?",
      " setup_Cancel=Exit Setup,Setup is not complete. If you quit now, the program will not be installed.<br>Exit Setup?",
      " setup_RetryPass=The passwords you typed do not match. Please re-enter the passwords.",
      " setup_InitPass=You must set an administrator password.",
      " setup_SavePass=The password was changed. Please keep it in mind.",
      "#setup_Caption=Install ",
      "#setup_Welcome1=Welcome to $name Setup Wizard",
      "#setup_Complete=Installation completed.<br><br>This program can be called up by the shortcut icon.",
      "#setup_CompleteReboot=To complete the installation of $name, Setup must restart your computer.",
      "#setup_PrevButton=< &Back",
      "#setup_NextButton=&Next >",
      "#setup_CancelButton=&Cancel",
      "[setup]",
      "setupdir=$pf\\Filter",
      "initpwd=1",
      "[product]",
      "name=Lantern Guard",
      "ver=2.4.1.7",
  };
}

class FakeHost : public WizardHost {
 public:
  InstallContext ctx;
  std::vector<std::string> lines = ShippedText();
  bool bound = true;
  ui::Font iconFont = [] {
    ui::Font f;
    f.name = "Icon Title";
    f.height = -12;
    return f;
  }();
  ui::Font statusFont = [] {
    ui::Font f;
    f.name = "Status";
    f.height = -11;
    return f;
  }();

  std::vector<Box> boxes;
  std::deque<int> answers;  // for each box in turn; IDOK (1) when none left
  std::vector<std::string> errors;
  std::set<std::string> existingDirs;
  std::map<std::string, std::string> fullPaths;
  std::string browseResult;
  std::string browseTitle;
  std::vector<std::string> registered;
  std::function<void(InstallUi*)> onStartInstall;
  std::function<void()> onRunSequence;
  int startInstallCalls = 0;
  int runSequenceCalls = 0;
  int restartRequests = 0;
  int processMessageCalls = 0;
  bool closeCommandEnabled = true;
  PasswordPage prepareResult = PasswordPage::Show;
  bool changePassAvailable = true;
  int changePassResult = 0;
  std::vector<std::string> changePassCalls;

  FakeHost() {
    ctx.ProductName = "Lantern Guard";
    ctx.SetupDir = "C:\\Program Files\\Filter";
    ctx.LicenseText = "Licence text";
  }

  // Removes the line of that key (up to its "=").
  void Drop(const std::string& key) {
    for (auto it = lines.begin(); it != lines.end(); ++it)
      if (it->compare(0, key.size() + 1, key + "=") == 0) {
        lines.erase(it);
        return;
      }
  }
  void Set(const std::string& key, const std::string& value) {
    Drop(key);
    lines.insert(lines.begin(), key + "=" + value);
  }

  InstallContext& Context() override { return ctx; }
  CaseFold Fold() override { return AsciiUpper; }
  std::string ResText(const std::string& key) override {
    if (!bound) return "";
    return FindResValue(lines, key).value_or("");
  }
  std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) override {
    return ReplaceBrExact(ApplyFormatArgs(ResMsg(key), args));
  }
  void ResMsgBox(const std::string& key, const std::string& caption) override {
    MsgBox(caption, ReplaceBrExact(ResMsg(key)), kMbIconInformation);
  }
  LocalizeSource LocalizeSourceFor() override {
    LocalizeSource s;
    s.bound = bound;
    if (!bound) return s;
    s.lines = lines;
    s.iconTitleFont = iconFont;
    s.productName = ctx.ProductName;
    s.version = ResText("ver");
    return s;
  }
  ui::Image ResImage(const std::string&) override { return ui::Image{}; }
  int MsgBox(const std::string& caption, const std::string& text, unsigned style) override {
    boxes.push_back(Box{caption, text, style});
    if (answers.empty()) return 1;
    int a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  ui::Font StatusFont() override { return statusFont; }
  void ProcessMessages() override { ++processMessageCalls; }
  void SetCloseCommandEnabled(bool enabled) override { closeCommandEnabled = enabled; }
  void SetApplicationTitle(const std::string&) override {}
  bool DirectoryExists(const std::string& path) override { return existingDirs.count(path) > 0; }
  // What Windows would resolve a folder to; a folder not listed is its own.
  std::string NormalFolder(const std::string& folder) override {
    auto full = fullPaths.find(folder);
    return full == fullPaths.end() ? folder : full->second;
  }
  std::string BrowseForFolder(const std::string& title) override {
    browseTitle = title;
    return browseResult;
  }
  std::vector<std::string> RegisteredProducts() override { return registered; }
  void StartInstall(InstallUi* ui) override {
    ++startInstallCalls;
    if (onStartInstall) onStartInstall(ui);
  }
  void RunInstallSequence() override {
    ++runSequenceCalls;
    if (onRunSequence) onRunSequence();
  }
  void RequestRestart() override { ++restartRequests; }
  PasswordPage PreparePassword() override { return prepareResult; }
  bool HasChangePass() override { return prepareResult == PasswordPage::Show && changePassAvailable; }
  int ChangePass(const std::string& pw) override {
    changePassCalls.push_back(pw);
    return changePassResult;
  }
};

// Stands in for the window side where only the focus matters: records each
// component the form asks to focus, with how many boxes had been shown by
// then (a refusal's focus comes after its box).
struct FocusWatch : ui::Mirror {
  struct Request {
    std::string name;
    size_t boxesBefore;
  };
  explicit FocusWatch(const FakeHost& h) : host(h) {}
  void Attach(ui::Form& form) {
    for (ui::Component* c : form.Components()) c->SetMirror(this);
    form.SetMirror(this);
  }
  void Changed(ui::Component& c, ui::Change what) override {
    if (what == ui::Change::Focus) requests.push_back(Request{c.Name(), host.boxes.size()});
  }
  // The component focused last; "" before any request.
  std::string Last() const { return requests.empty() ? "" : requests.back().name; }

  const FakeHost& host;
  std::vector<Request> requests;
};

}  // namespace dariza::test
