// Parsing and checking of the builder's file list.
#include "package/FileList.h"

#include <map>

#include "core/Archive.h"
#include "core/WinPath.h"
#include "host/FileIo.h"
#include "host/PackError.h"

namespace dariza::pack {

namespace {

constexpr int64_t kLimit = int64_t(1) << 31;

// Stand-ins for the folders the placeholders become, to check the resolved
// path's form; any drive path would do.
const char kSampleWindows[] = "C:\\windows";
const char kSampleSetupDir[] = "C:\\Program Files\\Product";

struct Switch {
  const char* name;
  uint8_t flag;
};
constexpr Switch kSwitches[] = {{"/AUTORUN", kFlagAutorun}, {"/CORE", kFlagCore}, {"/SETTINGS", kFlagSettings}};

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// The name with its single-byte letters upper-cased by the page's rule; the
// bytes of a double-byte character stay as they are.
std::string Fold(const std::string& s, const AnsiCodec& codec) {
  std::string r = s;
  for (size_t i = 0; i < r.size();) {
    const size_t len = i + 1 < r.size() && codec.IsLead(static_cast<unsigned char>(r[i])) ? 2 : 1;
    if (len == 1) r[i] = char(codec.Upper(static_cast<unsigned char>(r[i])));
    i += len;
  }
  return r;
}

bool IsBlankLine(const std::string& s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

std::vector<std::string> SplitTabs(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t tab = s.find('\t', start);
    parts.push_back(s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

bool IsPrintableAnsi(unsigned char c) {
  if (c < 32 || c == 127) return false;
  // The five code points Windows-1252 leaves undefined.
  return c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D;
}

unsigned char Cp1252Upper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // oe
    case 0x9E:
      return 0x8E;  // z caron
    case 0xFF:
      return 0x9F;  // y diaeresis
    default:
      return c;
  }
}

std::string CheckTargetName(const std::string& name, uint8_t flags, const AnsiCodec& codec) {
  if (name.empty()) return "empty target name";
  for (size_t i = 0, n = 0; i < name.size(); i += n) {
    const int32_t cp = codec.DecodeAt(name, i, n);
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      static const char hex[] = "0123456789ABCDEF";
      std::string code;
      for (size_t k = 0; k < n; ++k) {
        const unsigned char c = static_cast<unsigned char>(name[i + k]);
        code += std::string(k ? " " : "") + "0x" + hex[c >> 4] + hex[c & 15];
      }
      return "target name has " + std::string(n > 1 ? "bytes " : "byte ") + code + " at position " +
             std::to_string(i + 1) + ", which is not a printable character of " + codec.Label();
    }
  }
  const size_t max = flags ? kNameMax : kNameMax + 1;
  if (name.size() > max)
    return "target name has " + std::to_string(name.size()) + " bytes; its slot holds at most " + std::to_string(max) +
           (flags ? " with switches" : " without switches");
  return "";
}

bool IsInsideProductFolders(const std::string& name, const CodePage& cp) {
  size_t rest = 0;
  if (StartsWithText(name, "$setupdir\\", cp))
    rest = 10;
  else if (StartsWithText(name, "$windows\\", cp))
    rest = 9;
  else
    return false;
  std::string part;
  for (size_t i = rest; i <= name.size();) {
    const size_t len = i < name.size() ? cp.CharLength(name.data(), name.size(), i) : 1;
    if (i < name.size() && !(len == 1 && name[i] == '\\')) {
      part.append(name, i, len);
      i += len;
      continue;
    }
    if (part == "..") return false;
    part.clear();
    ++i;
  }
  return true;
}

std::string CheckTargetPlacement(const std::string& name, bool allowOutside, const AnsiCodec& codec) {
  const CodePage cp = codec.Page();
  const std::string path = ResolveTargetName(name, kSampleWindows, kSampleSetupDir, cp);
  size_t start;
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\' && IsAbsoluteWinPath(path, cp)) {
    start = 3;
  } else if (IsAbsoluteWinPath(path, cp)) {
    start = FindChar(path, '\\', cp, FindChar(path, '\\', cp, 2) + 1);  // after "\\server\share"
    start = start == std::string::npos ? path.size() : start + 1;
  } else if (ExtractFilePath(path, cp).empty()) {
    return "target has no folder part, so the installer skips it (start it with \"$setupdir\\\")";
  } else {
    return "target is a relative path, which the installer writes below whatever folder it was started from "
           "(start it with \"$setupdir\\\" or \"$windows\\\")";
  }
  // Each component of the resolved path, the placeholders' folders included,
  // so a placeholder in the middle of a name shows as the ':' it brings.
  std::string part;
  for (size_t i = start; i <= path.size();) {
    const size_t len = i < path.size() ? cp.CharLength(path.data(), path.size(), i) : 1;
    if (i < path.size() && !(len == 1 && path[i] == '\\')) {
      part.append(path, i, len);
      i += len;
      continue;
    }
    const bool last = i == path.size();
    if (part.empty())
      return last ? "target ends in '\\': an empty file name" : "target has an empty folder name ('\\\\')";
    if (part != "..") {
      std::string why = WinFileNameFault(part, cp);
      if (!why.empty()) return "target " + why;
    } else if (last) {
      return "target ends in \"..\": no file name";
    }
    part.clear();
    ++i;
  }
  if (!allowOutside && !IsInsideProductFolders(name, cp))
    return "target lies outside the folders of \"$setupdir\" and \"$windows\" and would be written there with "
           "administrator rights (--allow-outside-targets permits it)";
  return "";
}

std::string Printable(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c >= 32 && c != 127) {
      out += char(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string FlagNames(uint8_t flags) {
  std::string out;
  uint8_t rest = flags;
  for (const Switch& s : kSwitches) {
    if (flags & s.flag) {
      if (!out.empty()) out += ' ';
      out += s.name;
      rest = uint8_t(rest & ~s.flag);
    }
  }
  if (rest) {
    static const char hex[] = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += std::string("0x") + hex[rest >> 4] + hex[rest & 15];
  }
  return out;
}

std::vector<FileListEntry> ParseFileList(const std::string& text, const std::string& listName,
                                         const std::string& baseDir, bool allowOutside, const FileListText& how) {
  const AnsiCodec& codec = AnsiCodec::Get(how.codePage);
  std::vector<FileListEntry> entries;
  std::map<std::string, int> seen;  // folded target -> line
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto fail = [&](const std::string& msg) { throw PackError(listName + ":" + std::to_string(lineNo) + ": " + msg); };
    if (IsBlankLine(line) || line[0] == '#') continue;

    std::vector<std::string> fields = SplitTabs(line);
    if (fields.size() < 2) fail("no TAB between the source path and the target name");
    if (fields.size() > 3) fail("more than three TAB-separated fields");
    FileListEntry e;
    e.line = lineNo;
    e.source = fields[0];
    e.target = how.utf8 ? Utf8ToAnsi(fields[1], codec, listName, lineNo) : fields[1];
    if (e.source.empty()) fail("empty source path");
    if (fields.size() == 3) {
      size_t p = 0;
      const std::string& sw = fields[2];
      while (p < sw.size()) {
        if (sw[p] == ' ') {
          ++p;
          continue;
        }
        size_t end = sw.find(' ', p);
        std::string word = sw.substr(p, end == std::string::npos ? std::string::npos : end - p);
        p = end == std::string::npos ? sw.size() : end;
        bool known = false;
        for (const Switch& s : kSwitches) {
          if (UpperAscii(word) == s.name) {
            e.flags = uint8_t(e.flags | s.flag);
            known = true;
          }
        }
        if (!known) fail("unknown switch '" + word + "' (known: /AUTORUN, /CORE, /SETTINGS)");
      }
    }
    std::string why = CheckTargetName(e.target, e.flags, codec);
    if (why.empty()) why = CheckTargetPlacement(e.target, allowOutside, codec);
    if (!why.empty()) fail(ShowAnsi(why, codec));
    auto [it, fresh] = seen.emplace(Fold(e.target, codec), lineNo);
    if (!fresh)
      fail("duplicate target '" + ShowAnsi(e.target, codec) + "' (first on line " + std::to_string(it->second) + ")");
    if (int(entries.size()) == kArchiveSlots) fail("more than " + std::to_string(kArchiveSlots) + " entries");
    e.sourcePath = JoinPath(baseDir, e.source);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<FileListEntry> ReadFileList(const std::string& path, bool allowOutside, const TextReading& reading) {
  std::string text = ReadFileText(path);
  FileListText how;
  how.codePage = reading.codePage;
  how.utf8 = ReadAsUtf8(text, path, reading);
  if (how.utf8 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a byte order mark
  std::vector<FileListEntry> entries = ParseFileList(text, path, DirName(path), allowOutside, how);
  int64_t archive = int64_t(kDirectorySize);
  for (FileListEntry& e : entries) {
    auto fail = [&](const std::string& msg) { throw PackError(path + ":" + std::to_string(e.line) + ": " + msg); };
    const PathState st = ExaminePath(e.sourcePath);
    if (!st.exists) fail("source file not found: " + e.sourcePath);
    if (!st.error.empty()) fail("cannot open source file " + e.sourcePath + ": " + st.error);
    if (!st.regular) fail("source file " + NotRegularMessage(e.sourcePath, st.kind));
    e.size = st.size;
    if (e.size >= kLimit) fail("source file " + e.sourcePath + " has " + std::to_string(e.size) + " bytes, past 2^31");
    archive += e.size;
    if (archive >= kLimit) fail("the payload archive passes 2^31 bytes with this file");
  }
  return entries;
}

}  // namespace dariza::pack
