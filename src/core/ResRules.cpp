// How the installer reads the resource text: key lookups, sections, the
// product identity and the caption lines that localise a form.
#include "core/ResRules.h"

#include "core/InstallError.h"
#include "core/ResLines.h"

namespace dariza {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, next = 0; start < text.size(); start = next) {
    const size_t length = ResLineAt(text.data(), text.size(), start, next);
    lines.push_back(text.substr(start, length));
  }
  return lines;
}

std::optional<std::string> FindResValue(const std::vector<std::string>& lines, const std::string& key,
                                        const CodePage& cp) {
  for (const std::string& line : lines) {
    const size_t value = ResKeyValueAt(line.data(), line.size(), key.data(), key.size(), cp);
    if (value != kNoValue) return line.substr(value);
  }
  return std::nullopt;
}

std::vector<std::string> SectionLines(const std::vector<std::string>& lines, const std::string& name,
                                      const CodePage& cp) {
  const std::string header = "[" + name + "]";
  std::vector<std::string> taken;
  size_t i = 0;
  while (i < lines.size() && !SameText(lines[i], header, cp)) ++i;
  if (i == lines.size()) return taken;  // absent: nothing, not the lines ahead of the first header
  for (++i; i < lines.size(); ++i) {
    if (!lines[i].empty() && lines[i][0] == '[') break;
    if (!TrimControl(lines[i]).empty()) taken.push_back(lines[i]);
  }
  return taken;
}

std::string ApplyFormatArgs(const std::string& text, const std::vector<FmtArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) throw InvalidInput("format directive cut off at the end: " + text);
    const char d = text[++i];
    if (d == '%') {
      out += '%';
      continue;
    }
    if (d != 's' && d != 'd') throw InvalidInput(std::string("unknown format directive %") + d);
    if (next >= args.size()) throw InvalidInput("format directive without an argument: " + text);
    const FmtArg& a = args[next++];
    if ((d == 'd') != a.isInt) throw InvalidInput(std::string("argument of the wrong kind for %") + d);
    out += a.isInt ? std::to_string(a.i) : a.s;
  }
  return out;
}

std::string ReplaceBrExact(const std::string& text) {
  static const std::string br = "<br>";
  std::string out;
  size_t pos = 0;
  for (;;) {
    const size_t hit = text.find(br, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += "\r\n";
    pos = hit + br.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

std::vector<CaptionLine> CaptionLinesFor(const std::vector<std::string>& lines, const std::string& formName,
                                         const CodePage& cp) {
  const std::string prefix = "#" + formName + "_";
  std::vector<CaptionLine> captions;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '[') break;  // caption lines stand ahead of the first section
    if (line.compare(0, prefix.size(), prefix) != 0) continue;  // form name in exact case
    std::string rest = line.substr(prefix.size());
    CaptionLine c;
    c.component = SplitAt(rest, '=', cp);
    c.value = rest;
    captions.push_back(std::move(c));
  }
  return captions;
}

std::string ExpandCaption(const std::string& value, const std::string& productName, const std::string& version,
                          const CodePage& cp) {
  std::string v = value;
  ReplaceAll(v, "<br>", "\r\n", cp);
  ReplaceAll(v, "$name", productName, cp);
  ReplaceAll(v, "$ver", version, cp);
  return v;
}

std::vector<std::string> SplitColumns(const std::string& value, size_t columns, const CodePage& cp) {
  std::vector<std::string> captions;
  std::string rest = value;
  for (size_t i = 0; i < columns; ++i) captions.push_back(SplitAt(rest, ',', cp));
  return captions;
}

}  // namespace dariza
