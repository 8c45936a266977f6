// Binding of the resource library and the text lookups built on its five
// entries. With no library bound every lookup answers with the empty text.
// The portable rules come first: <windows.h> maps FormatMessage to
// FormatMessageA by macro, which would rename the core's declaration.
#include "core/ResRules.h"
#include "core/WinPath.h"
#include "restext/ResUtils.h"
#undef FormatMessage

#include "context/InstallContext.h"
#include "context/LibraryLoader.h"
#include "core/Text.h"
#include "restext/OstraResAbi.h"

namespace dariza {

namespace {

struct ResLibrary {
  HMODULE module = nullptr;
  OstraResInitFn init = nullptr;
  OstraResFreeFn free = nullptr;
  GetResStringFn getString = nullptr;
  GetResStringsFn getStrings = nullptr;
  GetResImageFn getImage = nullptr;
};

ResLibrary g_lib;

template <typename Fn>
bool Resolve(HMODULE m, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
  return out != nullptr;
}

void __stdcall AppendLine(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line ? line : "");
}

}  // namespace

unsigned char WinUpper(unsigned char c) {
  char buf[1] = {static_cast<char>(c)};
  CharUpperBuffA(buf, 1);
  return static_cast<unsigned char>(buf[0]);
}

void BindResLibrary(const std::string& folder) {
  UnbindResLibrary();
  const std::string path = IncludeTrailingBackslash(folder) + "OstraRes.dll";
  HMODULE m = LoadLibraryByPath(path);
  if (!m) return;
  ResLibrary lib;
  lib.module = m;
  // A library lacking any entry is treated as one that does not load.
  if (!Resolve(m, "OstraResInit", lib.init) || !Resolve(m, "OstraResFree", lib.free) ||
      !Resolve(m, "GetResString", lib.getString) || !Resolve(m, "GetResStrings", lib.getStrings) ||
      !Resolve(m, "GetResImage", lib.getImage)) {
    FreeLibrary(m);
    return;
  }
  g_lib = lib;
  g_lib.init();
  Ctx.ProductName = ResText("name");
  Ctx.ProductGuid = ResText("guid");
  Ctx.SchoolIsTwo = IsSchoolTwo(ResText("school"));
}

void UnbindResLibrary() {
  if (!g_lib.module) return;
  g_lib.free();
  FreeLibrary(g_lib.module);
  g_lib = ResLibrary{};
}

bool ResLibraryBound() { return g_lib.module != nullptr; }

std::string ResText(const std::string& key) {
  if (!g_lib.module) return std::string();
  char buf[1024] = {};
  int n = g_lib.getString(key.c_str(), buf);
  // The count is the library's word; it is never allowed past the buffer.
  if (n <= 0) return std::string();
  if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
  return std::string(buf, static_cast<size_t>(n));
}

std::string ResMsg(const std::string& key) { return ResText(" " + key); }

std::string ResFmtMsg(const std::string& key, const std::vector<FmtArg>& args) {
  // Filled first, so a "<br>" inside an argument becomes a break too.
  return ReplaceBrExact(FormatMessage(ResMsg(key), args));
}

void ResMsgBox(HWND owner, const std::string& key, const std::string& caption) {
  const std::string text = ReplaceBrExact(ResMsg(key));
  MessageBoxA(owner, text.c_str(), caption.c_str(), MB_ICONINFORMATION);
}

std::vector<std::string> ResStrings() {
  std::vector<std::string> lines;
  if (!g_lib.module) return lines;
  OstraStringList list{&lines, &AppendLine};
  g_lib.getStrings(&list);
  return lines;
}

std::vector<std::string> ResSection(const std::string& name) {
  if (!g_lib.module) return {};
  return SectionLines(ResStrings(), name, WinUpper);
}

HBITMAP ResImage(const std::string& name) {
  if (!g_lib.module) return nullptr;
  HBITMAP bmp = nullptr;
  g_lib.getImage(name.c_str(), &bmp);
  return bmp;
}

}  // namespace dariza
