// The table of the resource text's keys, and the warnings verify draws from it.
#include "package/ResourceKeys.h"

#include <string_view>

#include "core/RegisteredProducts.h"
#include "core/ResLines.h"
#include "core/ResRules.h"
#include "core/Text.h"
#include "core/ResSettings.h"

namespace dariza::pack {

namespace {

using K = KeyKind;
using S = Shown;

// A caption that the localisation applies (ahead of the first header).
ResourceKey Caption(const char* key, const char* where, const char* meaning, const char* without, const char* text,
                    Shown shown) {
  return {key, K::kCaption, "", where, meaning, without, text, shown, true};
}
ResourceKey Message(const char* key, const char* where, const char* meaning, const char* without, const char* text,
                    Shown shown) {
  return {key, K::kMessage, "", where, meaning, without, text, shown, false};
}
// A setting the installer reads: its key and section are those of
// core's list (core/ResSettings.h).
ResourceKey Setting(const char* key, const char* where, const char* meaning, const char* without, const char* text) {
  const char* section = "";
  for (const settings::Setting& s : settings::kAll)
    if (std::string_view(s.key) == key) section = s.section;
  return {key, K::kSetting, section, where, meaning, without, text, S::kNever, false};
}

const char kHeader[] = "the header band, its title before the first comma and its description after it";
const char kNoHeader[] = "an empty header band";

std::vector<ResourceKey> MakeTable() {
  return {
      Caption("#setup_Caption", "every page", "the window's title; the product's name follows it, so keep the blank "
              "at the end", "the title reads \"SetupForm\" and the product's name", "Install ", S::kAlways),
      Caption("#setup_PrevButton", "every page", "the Back button", "the button reads \"Previous\"", "< &Back",
              S::kAlways),
      Caption("#setup_NextButton", "every page", "the Next button", "the button reads \"Next\" on the welcome page "
              "and nothing on the pages after it", "&Next >", S::kAlways),
      Caption("#setup_CancelButton", "every page", "the Cancel button", "the button reads \"Cancel\"", "&Cancel",
              S::kAlways),
      Message("setup_Cancel", "welcome, licence and destination pages", "the exit question, the title of its box "
              "before the first comma and the question after it", "an empty question without a title",
              "Exit Setup,Setup is not complete. If you quit now, the program will not be installed. You may run the "
              "Setup program again at another time to complete the installation.<br>Exit Setup?", S::kAlways),
      Caption("#setup_Welcome1", "welcome page", "the title, in bold", "the title reads \"Welcome1\"",
              "Welcome to $name Setup Wizard", S::kAlways),
      Caption("#setup_Welcome2", "welcome page", "the text below the title", "the text reads \"Welcome2\"",
              "This will install $name($ver) on your computer.<br><br>It is recommended that you close all other "
              "applications before continuing.<br><br>Click Next to continue, or Cancel to exit Setup.", S::kAlways),
      Message("setup_Welcome", "never shown", "the welcome page's header band, which that page hides", "nothing",
              "", S::kNever),
      Message("setup_License", "licence page", kHeader, kNoHeader,
              "License Agreement,Please read the following important information before continuing.",
              S::kWithLicence),
      Message("setup_AcceptBtn", "licence page", "the Next button on this page",
              "the button keeps the \"#setup_NextButton\" caption", "I &Accept", S::kWithLicence),
      Message("setup_Destination", "destination page", kHeader, kNoHeader,
              "Select Destination Directory,Where should $name be installed?", S::kAlways),
      Caption("#setup_Folder2", "destination page", "the hint above the folder field", "the hint reads \"Folder2\"",
              "To install $name to a different folder, click the Browse button. ", S::kAlways),
      Caption("#setup_FolderButton", "destination page", "the browse button", "the button reads \"Select...\"",
              "&Browse...", S::kAlways),
      Caption("#setup_FolderInstalled", "destination page", "the note shown when the product is installed already",
              "the note reads \"FolderInstalled\"",
              "Can not change the destination directory.<br><br>If you want to install to another directory, please "
              "uninstall current version.", S::kAlways),
      Message("setup_SetupBtn", "destination page", "the Next button on this page, which starts the installation",
              "the button has no caption", "&Install", S::kAlways),
      Message("setup_DirError", "destination page", "the message for a folder that is not a full path",
              "an empty message", "This is an incorrect directory path.", S::kAlways),
      Message("setup_DirExist", "destination page", "the question for a folder that exists; \"$setupdir\" is the "
              "folder", "an empty question", "The directory:<br>$setupdir<br>already exists. Would you like to "
              "install to that directory anyway?", S::kAlways),
      Message("setup_Installing", "installing page", kHeader, kNoHeader,
              "Installing,Please wait while Setup installs $name on your computer.", S::kAlways),
      Caption("#setup_InstallLabel", "installing page", "the text above the progress bar",
              "the text reads \"InstallLabel\"", "Please wait while Setup installs $name on your computer.",
              S::kAlways),
      Message("setup_Password", "password page", kHeader, kNoHeader, "Password, $name is password protected.",
              S::kWithPasswordPage),
      Caption("#setup_PassLabel", "password page", "the text above the two password fields",
              "the text reads \"PassLabel\"", "$name requires an administrator password to configure, turn off and "
              "uninstall. Choose an administrator password and type it below.", S::kWithPasswordPage),
      Caption("#setup_Password1", "password page", "the first password field's label",
              "the label reads \"Password1\"", "Administrator password", S::kWithPasswordPage),
      Caption("#setup_Password2", "password page", "the second password field's label",
              "the label reads \"Password2\"", "Confirm password", S::kWithPasswordPage),
      Message("setup_RetryPass", "password page", "the message when the two entries differ", "an empty message",
              "The passwords you typed do not match. Please re-enter the passwords.", S::kWithPasswordPage),
      Message("setup_InitPass", "password page", "the message when both entries are empty", "an empty message",
              "You must set an administrator password.", S::kWithPasswordPage),
      Message("setup_SavePass", "password page", "the message when the password was stored", "an empty message",
              "The password was changed. Please keep it in mind.", S::kWithPasswordPage),
      Message("setup_CompleteReboot", "completion page", kHeader, kNoHeader,
              "Complete Setup,Setup has finished installing $name on your computer.", S::kAlways),
      Caption("#setup_Complete", "completion page", "the text when the installation is complete",
              "the text reads \"Installation completed.\" and \"This program can be called up by the shortcut "
              "icon.\"", "Installation completed.<br><br>This program can be called up by the shortcut icon.",
              S::kAlways),
      {"#setup_CompleteReboot", K::kCaption, "", "completion page",
       "the text when a restart completes the installation; a \"<br>\" in it stays as written", "an empty text",
       "To complete the installation of $name, Setup must restart your computer.", S::kAlways, false},
      Caption("#setup_RebootCheck", "completion page", "the check box that offers the restart",
              "the check box reads \"RebootCheck\"", "Restart the computer now.", S::kAlways),
      Message("setup_CompleteBtn", "completion page", "the Finish button", "the button has no caption", "&Finish",
              S::kAlways),
      Message("setup_OldVersionFound", "before the wizard", "the message that an earlier product stops the "
              "installation; \"%s\" is that product's name", "a built-in English message",
              "An earlier product is installed: %s.<br>Remove it before installing.", S::kWithOldProductCheck),

      Setting(settings::kSetupDir, "destination page", "the installation folder offered; \"$pf\" is the Program "
              "Files folder", "the build refuses the text", "$pf\\My Product"),
      Setting(settings::kConfig, "installation", "a command line run, and waited for, once the files are "
              "written; \"$setupdir\" is replaced (\"$setupdir\\configure.exe\" -C); empty: none", "no command",
              ""),
      Setting(settings::kInitPwd, "password page", "\"1\" offers the administrator password page (the product's "
              "Ostlogin.dll keeps the password); anything else leaves it out", "no password page", "0"),
      Setting(settings::kUnsafeGrants, "installation", "\"1\" gives Everyone change access to every payload file, "
              "programs and drivers included, and to the installation folder: unsafe, any user could then run "
              "code as SYSTEM; anything else grants only the data files", "only the data files are granted", "0"),
      Setting(settings::kName, "every page", "the product's name: \"$name\" in the texts, the name its "
              "installation is recorded under", "the build refuses the text", "My Product"),
      Setting(settings::kVer, "welcome page", "the product's version, \"$ver\" in the caption lines",
              "\"$ver\" stands for nothing", "1.0.0.0"),
      Setting(settings::kGuid, "registry", "the product's identifier, recorded as \"puid\"; "
              "{544606EC-DB4B-42EA-0001-941A577267CC} also stops the wizard over an earlier product",
              "an empty identifier is recorded", ""),
      Setting(settings::kSchool, "installed programs", "\"2\" lists the product among the installed programs, "
              "with \"$setupdir\\uninst.exe\" as its uninstaller; anything else does not", "not listed", "0"),
      Setting(settings::kPublish, "installed programs", "the maker's name, shown as the listed product's "
              "publisher and contact", "empty", "My Company"),
      Setting(settings::kUrl, "installed programs", "the product's web address, shown with the listed product",
              "empty", "https://www.example.com/"),
  };
}

bool IsShown(Shown shown, const WizardFacts& facts, const std::vector<std::string>& lines, const CodePage& cp) {
  switch (shown) {
    case Shown::kNever:
      return false;
    case Shown::kAlways:
      return true;
    case Shown::kWithLicence:
      return facts.hasLicence;
    case Shown::kWithPasswordPage:
      return FindResValue(lines, "initpwd", cp).value_or("") == "1";
    case Shown::kWithOldProductCheck:
      return ChecksOldVersions(FindResValue(lines, "guid", cp).value_or(""));
  }
  return true;
}

// The index of the first line that the library's key rule matches, or -1.
long FirstLineOf(const std::vector<std::string>& lines, const std::string& key, const CodePage& cp) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (ResKeyValueAt(lines[i].data(), lines[i].size(), key.data(), key.size(), cp) != kNoValue)
      return long(i);
  return -1;
}

long FirstSectionHeader(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (!lines[i].empty() && lines[i][0] == '[') return long(i);
  return long(lines.size());
}

}  // namespace

const std::vector<ResourceKey>& ResourceKeys() {
  static const std::vector<ResourceKey> table = MakeTable();
  return table;
}

std::string LineKey(const ResourceKey& k) { return k.kind == KeyKind::kMessage ? std::string(" ") + k.key : k.key; }

std::vector<std::string> MissingTextWarnings(const std::string& text, const WizardFacts& facts, const CodePage& cp) {
  const std::vector<std::string> lines = SplitLines(text);
  const std::vector<CaptionLine> captions = CaptionLinesFor(lines, "setup", cp);
  const long header = FirstSectionHeader(lines);
  const std::string prefix = "#setup_";
  std::vector<std::string> out;
  for (const ResourceKey& k : ResourceKeys()) {
    if (k.kind == KeyKind::kSetting || !IsShown(k.shown, facts, lines, cp)) continue;
    const std::string key = LineKey(k);
    const std::string what = k.kind == KeyKind::kMessage ? "message line \"" : "caption line \"";
    const std::string page = " (" + std::string(k.where) + ")";
    const long at = FirstLineOf(lines, key, cp);
    if (k.localized) {
      // The form's localisation: "#setup_" in exactly this case, the
      // component's name in any, ahead of the first section header.
      bool applied = false;
      for (const CaptionLine& c : captions) applied = applied || SameText(c.component, key.substr(prefix.size()), cp);
      if (applied) continue;
      if (at > header) {
        out.push_back("the " + what + key + "\"" + page + " stands after the first section header, where the "
                      "wizard no longer reads captions; move it ahead of that header");
        continue;
      }
      if (at >= 0) {
        out.push_back("the " + what + lines[size_t(at)].substr(0, key.size()) + "\"" + page +
                      " does not begin with \"#setup_\" in this letter case, which the wizard needs exactly");
        continue;
      }
    } else if (at >= 0) {
      continue;
    }
    out.push_back("no " + what + key + "\"" + page + ": " + k.without);
  }
  return out;
}

}  // namespace dariza::pack
