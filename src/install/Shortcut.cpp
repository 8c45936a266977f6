// The product's shortcuts from the "[shortcut]" section: ordinary links to
// their own targets, or links that all start the assistant with a tool number.
#include "install/Shortcut.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

#include "win/Files.h"
#include "win/Handles.h"
#include "win/System.h"
#include "context/InstallContext.h"
#include "context/StepLog.h"
#include "core/ShortcutRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "restext/ResUtils.h"
#include "win/SystemCodePage.h"

namespace dariza {

namespace {

// A failed folder look-up keeps the value found earlier (empty at first).
std::string ProgramsDir;
std::string DesktopFolder;
std::string GroupFolder;

void LookupFolder(int csidl, std::string& folder) {
  char buf[MAX_PATH + 1] = {};
  if (SHGetSpecialFolderPathA(nullptr, buf, csidl, FALSE)) folder = buf;
}

void InitShortcutFolders() {
  LookupFolder(CSIDL_COMMON_PROGRAMS, ProgramsDir);
  LookupFolder(CSIDL_COMMON_DESKTOPDIRECTORY, DesktopFolder);
  GroupFolder = ProgramsDir + "\\" + Ctx.StoredProductName;
}

void ExpandLinkName(std::string& link) {
  ReplaceAll(link, "$group", GroupFolder, SystemAnsi());
  ReplaceAll(link, "$desktop", DesktopFolder, SystemAnsi());
  ReplaceAll(link, "$name", Ctx.StoredProductName, SystemAnsi());
}

// The three identifiers the shell link needs, here rather than from the
// system's GUID library, which would bring a whole table of them along.
const CLSID kShellLinkClass = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The value of the first "assist" line (name compared without letter case).
std::string AssistProgram(const std::vector<std::string>& lines) {
  for (std::string line : lines) {
    std::string name = SplitAt(line, '=', SystemAnsi());
    if (SameText(name, "assist", SystemAnsi())) return line;
  }
  return {};
}

void CreateAssistShortcuts(const std::string& assist, const std::vector<std::string>& lines) {
  for (std::string target : lines) {
    std::string link = SplitAt(target, '=', SystemAnsi()) + ".lnk";
    // A link without a folder is no shortcut; this drops the "assist" line.
    if (FindChar(link, '\\', SystemAnsi()) == std::string::npos) continue;
    ExpandLinkName(link);
    const int tool = ToolIndex(target, SystemAnsi());
    CreateLink(assist, link, tool, std::to_string(tool));
  }
}

void CreateOrdinaryShortcuts(const std::string& setupDir, const std::vector<std::string>& lines) {
  for (std::string target : lines) {
    std::string link = SplitAt(target, '=', SystemAnsi());
    if (link.empty()) continue;
    ReplaceAll(target, "$setupdir", setupDir, SystemAnsi());
    ExpandLinkName(link);
    CreateLink(target, link + ".lnk", 0, "");
  }
}

}  // namespace

void CreateShortcuts(const std::string& setupDir) {
  const std::string dir = ExcludeTrailingBackslash(setupDir, SystemAnsi());
  InitShortcutFolders();
  const bool existed = DirectoryExists(GroupFolder);
  const bool made = existed || ForceDirectories(GroupFolder);
  LogF("program group folder %s: %s%s", GroupFolder.c_str(),
       existed ? "exists" : made ? "created" : "not created, error ", made ? "" : LogError(GetLastError()).c_str());
  const std::vector<std::string> lines = ResNameSection("shortcut");
  const std::string assist = AssistProgram(lines);
  LogF("shortcuts: %lu line(s) in [shortcut], %s%s", static_cast<unsigned long>(lines.size()),
       assist.empty() ? "ordinary links" : "every link starts the assistant ", assist.c_str());
  if (!assist.empty())
    CreateAssistShortcuts(assist, lines);
  else
    CreateOrdinaryShortcuts(dir, lines);
}

void CreateLink(const std::string& path, const std::string& linkFile, int iconIndex, const std::string& arguments) {
  // An existing shortcut is never replaced or updated.
  YieldLogFile(linkFile);
  if (FileExists(linkFile)) {
    LogF("shortcut %s: kept, it exists", linkFile.c_str());
    return;
  }
  ComScope com;  // declared first, so the interfaces go before CoUninitialize
  ComPtr<IShellLinkA> link;
  const HRESULT made = CoCreateInstance(kShellLinkClass, nullptr, CLSCTX_INPROC_SERVER, kShellLinkA, link.put());
  if (FAILED(made)) {
    LogF("shortcut %s: link object not made, result %s", linkFile.c_str(),
         LogError(static_cast<unsigned long>(made)).c_str());
    return;
  }
  link->SetPath(path.c_str());
  link->SetIconLocation(path.c_str(), iconIndex);
  link->SetArguments(arguments.c_str());
  ComPtr<IPersistFile> file;
  HRESULT saved = link->QueryInterface(kPersistFile, file.put());
  if (SUCCEEDED(saved)) {
    std::vector<wchar_t> name = Widen(linkFile);
    saved = file->Save(name.data(), TRUE);
  }
  LogF("shortcut %s -> %s %s (icon %d): save, result %s", linkFile.c_str(), path.c_str(), arguments.c_str(), iconIndex,
       LogError(static_cast<unsigned long>(saved)).c_str());
}

}  // namespace dariza
