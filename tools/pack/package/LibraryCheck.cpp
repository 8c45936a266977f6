// The checks run on the library's bytes as they go into the package, so the
// builder refuses exactly what verify would fail.
#include "package/LibraryCheck.h"

#include <algorithm>
#include <vector>

#include "core/GrantRules.h"
#include "core/ResBundle.h"
#include "core/ResLines.h"
#include "core/ResRules.h"
#include "core/Text.h"
#include "core/WinPath.h"
#include "pe/PeExports.h"
#include "pe/PeImage.h"
#include "core/ResSettings.h"

namespace dariza::pack {

namespace {

const char* const kEntries[] = {"OstraResInit", "OstraResFree", "GetResString", "GetResStrings", "GetResImage"};
// The settings the installer reads by key, and the caption lines it also reads on their own.
const char* const kKeys[] = {"name",
                             "ver",
                             "guid",
                             "school",
                             "setupdir",
                             "config",
                             "initpwd",
                             "publish",
                             "url",
                             "unsafegrants",
                             "#setup_NextButton",
                             "#setup_CompleteReboot"};
// What "$pf" stands for in the check: any Program Files folder is absolute.
const char kSampleProgramFiles[] = "C:\\Program Files";

std::string Num(uint64_t v) { return std::to_string(v); }

// The line of the first match of `key`, as the library finds it.
int LineOf(const std::vector<std::string>& lines, const std::string& key, const CodePage& cp) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (ResKeyValueAt(lines[i].data(), lines[i].size(), key.data(), key.size(), cp) != kNoValue)
      return int(i) + 1;
  return 0;
}

}  // namespace

std::string CheckLibraryImage(const uint8_t* dll, size_t size) {
  PeLayout pe;
  std::string why = ReadPeLayout(dll, size, pe);
  if (!why.empty()) return why;
  if (!pe.IsDll()) return "a PE file but not a DLL";
  if (pe.machine != kMachineI386 || !pe.IsPe32()) return "not a 32-bit x86 DLL";
  std::vector<std::string> names;
  why = ReadExportNames(dll, size, pe, names);
  if (!why.empty()) return "a DLL without the resource library's entry points (" + why + ")";
  for (const char* entry : kEntries)
    if (std::find(names.begin(), names.end(), entry) == names.end())
      return std::string("a DLL that does not export ") + entry + ", so the installer does not bind it";
  return "";
}

TextFault CheckShortcutLinks(const std::string& text, const CodePage& cp) {
  const std::vector<std::string> all = SplitLines(text);
  const std::vector<std::string> lines = SectionLines(all, "shortcut", cp);
  bool assist = false;
  for (std::string line : lines)
    if (SameText(SplitAt(line, '=', cp), "assist", cp)) assist = true;
  for (const std::string& line : lines) {
    std::string rest = line;
    const std::string link = SplitAt(rest, '=', cp);
    if (link.empty() || (assist && (SameText(link, "assist", cp) || FindChar(link, '\\', cp) == std::string::npos)))
      continue;
    bool inside = false;
    for (const char* root : {"$group\\", "$desktop\\"}) {
      const std::string r = root;
      if (link.size() > r.size() && link.compare(0, r.size(), r) == 0) inside = true;
    }
    const std::string padded = "\\" + link + "\\";
    if (inside && padded.find("\\..\\") == std::string::npos) continue;
    const auto at = std::find(all.begin(), all.end(), line);
    return {at == all.end() ? 0 : int(at - all.begin()) + 1,
            "the shortcut \"" + link +
                "\" does not lie under \"$group\" or \"$desktop\": Windows saves no link to a relative path for the "
                "installer, and a link elsewhere is no shortcut of the product's menu or the desktop (write \"$group\\" +
                "...\" or \"$desktop\\...\")"};
  }
  return {};
}

bool LibraryIsSigned(const uint8_t* dll, size_t size) {
  PeLayout pe;
  return ReadPeLayout(dll, size, pe).empty() && pe.Directory(kDirSecurity).size != 0;
}

TextFault CheckTextServable(const std::string& text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos)
    return {int(std::count(text.begin(), text.begin() + long(zero), '\n')) + 1,
            "the resource text holds a zero byte, which the library's C interface cannot serve"};
  return {};
}

TextFault CheckResourceText(const std::string& text, const CodePage& cp) {
  const TextFault servable = CheckTextServable(text);
  if (!servable.why.empty()) return servable;
  const std::vector<std::string> lines = SplitLines(text);
  auto tooLong = [&](const std::string& key, const std::string& value) -> TextFault {
    if (value.size() <= kResValueMax) return {};
    return {LineOf(lines, key, cp), "the value of '" + key + "' has " + Num(value.size()) +
                                    " characters; the library serves at most 1,023 and the installer would get it cut"};
  };
  for (const char* key : kKeys) {
    const std::optional<std::string> v = FindResValue(lines, key, cp);
    if (v) {
      TextFault f = tooLong(key, *v);
      if (!f.why.empty()) return f;
    }
  }
  // Messages: " key=value" lines, each read by its key.
  for (const std::string& line : lines) {
    const size_t eq = FindChar(line, '=', cp);
    if (line.empty() || line[0] != ' ' || eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    TextFault f = tooLong(key, *FindResValue(lines, key, cp));
    if (!f.why.empty()) return f;
  }
  const std::optional<std::string> name = FindResValue(lines, "name", cp);
  if (!name || TrimControl(*name).empty())
    return {name ? LineOf(lines, "name", cp) : 0,
            "the resource text names no product (\"name=\"), which the installer records it under"};
  const std::optional<std::string> setupDir = FindResValue(lines, "setupdir", cp);
  if (!setupDir || setupDir->empty())
    return {setupDir ? LineOf(lines, "setupdir", cp) : 0,
            "the resource text has no installation folder (\"setupdir=\"), so the installer cannot place the files"};
  std::string folder = *setupDir;
  ReplaceAll(folder, "$pf", kSampleProgramFiles, cp);
  if (!IsAbsoluteWinPath(folder, cp))
    return {LineOf(lines, "setupdir", cp), "the installation folder \"setupdir=" + *setupDir +
                                           "\" is not an absolute path once \"$pf\" is replaced (write \"$pf\\" +
                                           "...\", \"C:\\...\" or \"\\\\server\\share\\...\")"};
  return {};
}

std::string CheckResourceLibrary(const uint8_t* dll, size_t size, const CodePage& cp) {
  std::string why = CheckLibraryImage(dll, size);
  if (!why.empty()) return why;
  if (size > kResLibraryFileMax)
    return "the library file has " + Num(size) +
           " bytes; the library reads at most 256 MiB of its own file and would serve nothing";
  ResBundle b;
  if (!DecodeResBundle(dll, size, b))
    return "the library carries no resource text (no configuration bundle), so the installer would have no product "
           "name and no installation folder";
  TextFault f = CheckResourceText(b.text, cp);
  if (!f.why.empty()) return (f.line ? "resource text line " + Num(uint64_t(f.line)) + ": " : std::string()) + f.why;
  return "";
}

std::vector<std::string> ResourceTextWarnings(const std::string& text) {
  std::vector<std::string> warnings;
  const std::optional<std::string> grants = FindResValue(SplitLines(text), settings::kUnsafeGrants);
  if (grants && UnsafeGrantsOn(*grants))
    warnings.push_back(std::string(settings::kUnsafeGrants) +
                       "=1 is set: the installer grants Everyone change access to every payload file, the "
                       "service's program and the drivers included, and to the installation folder, so any user "
                       "of the machine can run code as SYSTEM or switch the drivers off");
  return warnings;
}

std::vector<std::string> LibraryWarnings(const uint8_t* dll, size_t size) {
  ResBundle b;
  if (!DecodeResBundle(dll, size, b)) return {};
  return ResourceTextWarnings(b.text);
}

}  // namespace dariza::pack
