// Extraction maps every target name to a path below the output folder and
// checks them all before it writes; the folder itself is walked by
// host/OutputTree, so neither a name nor a link already in the folder can
// lead a file outside it.
#include "package/Extract.h"

#include <cstring>
#include <vector>

#include "host/FileIo.h"
#include "host/OutputTree.h"
#include "host/PackError.h"
#include "package/FileList.h"
#include "text/AnsiCodec.h"

namespace dariza::pack {

namespace {

bool StartsWithFolded(const std::string& s, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return n == s.size() || s[n] == '\\' || s[n] == '/';
}

std::vector<std::string> Components(const std::string& rel) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t sep = rel.find('/', start);
    if (sep == std::string::npos) sep = rel.size();
    if (sep > start) parts.push_back(rel.substr(start, sep - start));
    start = sep + 1;
  }
  return parts;
}

}  // namespace

std::string MapTargetName(const std::string& name, std::string& why, unsigned codePage) {
  why.clear();
  const AnsiCodec& codec = AnsiCodec::Get(codePage);
  std::string rest;
  for (size_t i = 0, n = 0; i < name.size(); i += n) {
    const int32_t cp = codec.DecodeAt(name, i, n);
    if (cp < 0) {
      why = "bytes that are no character of " + codec.Label();
      return "";
    }
    AppendUtf8(char32_t(cp), rest);
  }
  std::string rel;
  if (StartsWithFolded(rest, "$setupdir")) {
    rel = "setupdir";
    rest = rest.substr(9);
  } else if (StartsWithFolded(rest, "$windows")) {
    rel = "windows";
    rest = rest.substr(8);
  } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    why = "absolute path";
    return "";
  }
  std::string part;
  bool any = false;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
      part += rest[i];
      continue;
    }
    if (part.empty() || part == ".") {
      part.clear();
      continue;
    }
    if (part == "..") {
      why = "\"..\" in the path";
      return "";
    }
    if (part.find(':') != std::string::npos) {
      why = "a drive letter or ':' in the path";
      return "";
    }
    rel += rel.empty() ? part : "/" + part;
    any = true;
    part.clear();
  }
  if (!any) {
    why = "no file name";
    return "";
  }
  return rel;
}

void ExtractPackage(const Package& p, const std::string& dir, const std::string& packagePath, std::ostream& log) {
  std::vector<std::string> rels;
  for (size_t i = 0; i < p.entries.size(); ++i) {
    std::string why;
    rels.push_back(MapTargetName(p.entries[i].name, why, p.codePage));
    if (!why.empty())
      throw PackError("slot " + std::to_string(i) + " ('" + ShowAnsi(p.entries[i].name, AnsiCodec::Get(p.codePage)) +
                      "'): refused, " + why);
  }
  CheckOutputFolder(dir);
  OutputTree tree(dir, packagePath);
  // Nothing is written until every target and every folder on its way is known to be sound.
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const std::string why = tree.Fault(Components(rels[i]));
    if (!why.empty())
      throw PackError("slot " + std::to_string(i) + ": " + NormalPath(rels[i]) + ": " + why + "; nothing was written");
  }
  tree.Create();
  for (size_t i = 0; i < p.entries.size(); ++i) {
    const ArchiveEntry& e = p.entries[i];
    tree.Write(Components(rels[i]), p.archive.data() + e.offset, size_t(e.size), rels[i]);
    log << Printable(NormalPath(rels[i])) << "  (" << e.size << " bytes)\n";
  }
}

}  // namespace dariza::pack
