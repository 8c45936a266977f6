// Binding of the resource library and the text lookups built on its five
// entries. With no library bound every lookup answers with the empty text.
#include "restext/ResUtils.h"

#include <utility>

#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "core/GrantRules.h"
#include "core/ResRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "restext/OstraResAbi.h"
#include "win/SystemCodePage.h"
#include "core/ResSettings.h"

namespace dariza {

namespace {

struct ResLibrary {
  Module module;
  OstraResInitFn init = nullptr;
  OstraResFreeFn free = nullptr;
  GetResStringFn getString = nullptr;
  GetResStringsFn getStrings = nullptr;
  GetResImageFn getImage = nullptr;
};

// The binding, made on first use and never destroyed: the entry unbinds it
// on every way out (OstraResFree first), and no static destructor frees the
// library behind that.
ResLibrary& Lib() {
  static ResLibrary* const lib = new ResLibrary;
  return *lib;
}

template <typename Fn>
bool Resolve(const Module& m, const char* name, Fn& out) {
  out = m.Proc<Fn>(name);
  return out != nullptr;
}

void __stdcall AppendLine(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line ? line : "");
}

}  // namespace

void BindResLibrary(const std::string& folder) {
  UnbindResLibrary();
  const std::string path = IncludeTrailingBackslash(folder, SystemAnsi()) + "OstraRes.dll";
  ResLibrary loaded;
  loaded.module = LoadLibraryByPath(path);
  if (!loaded.module) return;
  // A library lacking any entry is treated as one that does not load.
  const Module& m = loaded.module;
  if (!Resolve(m, "OstraResInit", loaded.init) || !Resolve(m, "OstraResFree", loaded.free) ||
      !Resolve(m, "GetResString", loaded.getString) || !Resolve(m, "GetResStrings", loaded.getStrings) ||
      !Resolve(m, "GetResImage", loaded.getImage))
    return;
  ResLibrary& lib = Lib();
  lib = std::move(loaded);
  lib.init();
  Ctx.ProductName = ResText(settings::kName);
  Ctx.ProductGuid = ResText(settings::kGuid);
  Ctx.SchoolIsTwo = IsSchoolTwo(ResText(settings::kSchool));
  Ctx.UnsafeGrants = UnsafeGrantsOn(ResText(settings::kUnsafeGrants));
}

void UnbindResLibrary() {
  ResLibrary& lib = Lib();
  if (!lib.module) return;
  lib.free();
  lib = ResLibrary{};  // FreeLibrary
}

bool ResLibraryBound() { return static_cast<bool>(Lib().module); }

std::string ResText(const std::string& key) {
  const ResLibrary& lib = Lib();
  if (!lib.module) return std::string();
  char buf[1024] = {};
  int n = lib.getString(key.c_str(), buf);
  // The count is the library's word; it is never allowed past the buffer.
  if (n <= 0) return std::string();
  if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
  return std::string(buf, static_cast<size_t>(n));
}

std::string ResMsg(const std::string& key) { return ResText(" " + key); }

std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) {
  // Filled first, so a "<br>" inside an argument becomes a break too.
  return ReplaceBrExact(ApplyFormatArgs(ResMsg(key), args));
}

std::string ResName(const std::string& key) {
  return PackageNameForSystem(ResText(key), "the resource text's \"" + key + "\"");
}

void ResMsgBox(HWND owner, const std::string& key, const std::string& caption) {
  const std::string text = ReplaceBrExact(ResMsg(key));
  MessageBoxW(owner, PackageToWide(text).c_str(), PackageToWide(caption).c_str(), MB_ICONINFORMATION);
}

std::vector<std::string> ResStrings() {
  const ResLibrary& lib = Lib();
  std::vector<std::string> lines;
  if (!lib.module) return lines;
  OstraStringList list{&lines, &AppendLine};
  lib.getStrings(&list);
  return lines;
}

std::vector<std::string> ResSection(const std::string& name) {
  if (!Lib().module) return {};
  return SectionLines(ResStrings(), name, PackageAnsi());
}

std::vector<std::string> ResNameSection(const std::string& name) {
  std::vector<std::string> lines = ResSection(name);
  for (std::string& line : lines) line = PackageNameForSystem(line, "a line of [" + name + "]");
  return lines;
}

OwnedBitmap ResImage(const std::string& name) {
  OwnedBitmap bmp;
  const ResLibrary& lib = Lib();
  if (lib.module) lib.getImage(name.c_str(), bmp.put());
  return bmp;
}

}  // namespace dariza
