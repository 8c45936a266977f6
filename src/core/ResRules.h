// How the installer reads the resource text: key lookups, sections, the
// product identity and the caption lines that localise a form.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/Text.h"

namespace dariza {

// Splits the text into lines at CR LF (a lone LF also ends a line; a final
// line without an ending counts; a trailing CR LF adds no empty line).
std::vector<std::string> SplitLines(const std::string& text);

// The library's GetResString rule: the first line, sections ignored, whose part
// before its first '=' equals `key` with letter case ignored (blanks count,
// nothing trimmed); the value is everything after that '='. A line without
// '=' never matches.
std::optional<std::string> FindResValue(const std::vector<std::string>& lines, const std::string& key,
                                        const CodePage& cp);

// ResSection over the lines: the non-blank lines (untrimmed) after the header
// "[name]" (whole line, case ignored) up to the next line starting with "[".
// A section that the text does not hold gives an empty list.
std::vector<std::string> SectionLines(const std::vector<std::string>& lines, const std::string& name,
                                      const CodePage& cp);

// Message formatting: "%s" (text), "%d" (integer), "%%" (one "%"). ResFmtMsg
// applies ReplaceBrExact to the result.
struct FmtArg {
  bool isInt = false;
  long long i = 0;
  std::string s;
  FmtArg(const std::string& v) : s(v) {}
  FmtArg(const char* v) : s(v) {}
  FmtArg(long long v) : isInt(true), i(v) {}
  FmtArg(int v) : isInt(true), i(v) {}
};
// Throws InvalidInput for an unknown or cut-off directive, a directive without
// a matching argument or an argument of the wrong kind.
std::string ApplyFormatArgs(const std::string& text, const std::vector<FmtArg>& args);
std::string ReplaceBrExact(const std::string& text);  // "<br>" (exact case) -> CR LF

// "school" exactly "2".
inline bool IsSchoolTwo(const std::string& school) { return school == "2"; }

// A caption line for a form: "#" + formName + "_" (exact case) + component
// [+ "=" + value]. Lines are taken in order up to the first line starting
// with "[".
struct CaptionLine {
  std::string component;
  std::string value;  // raw: placeholders not yet replaced
};
std::vector<CaptionLine> CaptionLinesFor(const std::vector<std::string>& lines, const std::string& formName,
                                         const CodePage& cp);

// The caption value with "<br>" (any case) -> CR LF, "$name", "$ver" replaced,
// each by ReplaceAll.
std::string ExpandCaption(const std::string& value, const std::string& productName, const std::string& version,
                          const CodePage& cp);

// Splits a list-view value at ',' into exactly `columns` captions.
std::vector<std::string> SplitColumns(const std::string& value, size_t columns, const CodePage& cp);

#ifndef DARIZA_EXPLICIT_CODE_PAGE
inline std::optional<std::string> FindResValue(const std::vector<std::string>& lines, const std::string& key,
                                               CaseFold fold = AsciiUpper) {
  return FindResValue(lines, key, CodePage(fold));
}
inline std::vector<std::string> SectionLines(const std::vector<std::string>& lines, const std::string& name,
                                             CaseFold fold = AsciiUpper) {
  return SectionLines(lines, name, CodePage(fold));
}
inline std::vector<CaptionLine> CaptionLinesFor(const std::vector<std::string>& lines, const std::string& formName) {
  return CaptionLinesFor(lines, formName, CodePage());
}
inline std::string ExpandCaption(const std::string& value, const std::string& productName,
                                 const std::string& version, CaseFold fold = AsciiUpper) {
  return ExpandCaption(value, productName, version, CodePage(fold));
}
inline std::vector<std::string> SplitColumns(const std::string& value, size_t columns) {
  return SplitColumns(value, columns, CodePage());
}
#endif

}  // namespace dariza
