// The program file of a command line; see ProgramPath.h.
#include "core/ProgramPath.h"

#include "core/Text.h"

namespace dariza {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsFullPath(const std::string& p) {
  const bool drive =
      p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' && p[2] == '\\';
  const bool unc = p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\';
  return drive || unc;
}

bool IsBareName(const std::string& p, const CodePage& cp) {
  return FindChar(p, '\\', cp) == std::string::npos && FindChar(p, '/', cp) == std::string::npos &&
         FindChar(p, ':', cp) == std::string::npos;
}

// The full path that `name` stands for, or empty.
std::string ProgramFile(const std::string& name, const std::string& systemDir, const CodePage& cp) {
  if (name.empty()) return {};
  std::string file;
  if (IsFullPath(name))
    file = name;
  else if (IsBareName(name, cp) && !systemDir.empty())
    file = systemDir + "\\" + name;
  else
    return {};
  const size_t slash = FindLastCharOf(file, "\\", cp);
  if (FindChar(file, '.', cp, slash + 1) == std::string::npos) file += ".exe";
  return file;
}

}  // namespace

std::vector<std::string> ProgramCandidates(const std::string& cmdline, const std::string& systemDir,
                                           const CodePage& cp) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < cmdline.size() && IsBlank(cmdline[start])) ++start;
  if (start == cmdline.size()) return out;

  auto add = [&](const std::string& name) {
    const std::string file = ProgramFile(name, systemDir, cp);
    if (!file.empty()) out.push_back(file);
  };
  if (cmdline[start] == '"') {
    const size_t close = FindChar(cmdline, '"', cp, start + 1);
    add(cmdline.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1));
    return out;
  }
  for (size_t i = start; i <= cmdline.size(); ++i) {
    if (i < cmdline.size() && !IsBlank(cmdline[i])) continue;
    if (i > start && !IsBlank(cmdline[i - 1])) add(cmdline.substr(start, i - start));
  }
  return out;
}

}  // namespace dariza
